// Tuning registry: defaults, precedence environment > cfg > default, cfg replacement and capacity,
// the number reader shared by all readers.
#include "config/tuning.hpp"
#include "config/number.hpp"

#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

using namespace vorex::config;

namespace {
const char* env_lookup(const char* name) { return std::getenv(name); }

struct TuningTest : ::testing::Test {
    Settings settings;
    Registry& registry = settings.registry;
    Tuning tuning;

    // Environment variables belong to the whole process, so they are cleared before each test as
    // well as after: a value inherited from the shell or left by another test would override cfg
    // and defaults.
    void SetUp() override { unset_all(); }
    void TearDown() override { unset_all(); }
    static void unset_all() {
        for (const Param& p : PARAMS) unsetenv(p.tname);
    }
    // Each reads the environment afresh, as the command line does at its start.
    void load_tun() {
        // The readers see the copy in settings.env, so a setenv made after this call has no effect
        // until the next load.
        load_env(settings.env, env_lookup);
        vorex::config::load_tun(settings, tuning);
    }
    double tun(const char* name, double def) {
        load_env(settings.env, env_lookup);
        return vorex::config::tun(settings, name, def);
    }
    void set_cfg(const std::string& name, double v) { vorex::config::set_cfg(registry, name, v); }
    bool has_cfg(const std::string& name) const { return vorex::config::has_cfg(registry, name); }
};
}  // namespace

TEST_F(TuningTest, LoadTunGivesTheDefaults) {
    // A value that is no default, so the check below fails unless load_tun really overwrites the
    // field.
    tuning.G_SPEED = 99;
    load_tun();
    EXPECT_EQ(tuning.G_SPEED, 1.05);
    EXPECT_EQ(tuning.VOL, 0.85);
    EXPECT_EQ(tuning.SRATE, 0);
    EXPECT_EQ(tuning.G_F0, 118);
    EXPECT_EQ(tuning.RBASE, 0.25);
    EXPECT_EQ(tuning.HAMP, 2);
    for (const Param& p : PARAMS) EXPECT_EQ(tuning.*p.var, p.def) << p.tname;
}

TEST_F(TuningTest, EnvironmentBeatsCfgWhichBeatsDefault) {
    set_cfg("F0", 120);
    load_tun();
    EXPECT_EQ(tuning.G_F0, 120);
    // The cfg entry of 120 stays registered, so reading 150 shows precedence and not replacement.
    setenv("F0", "150", 1);
    load_tun();
    EXPECT_EQ(tuning.G_F0, 150);
}

TEST_F(TuningTest, EnvironmentValuesReadAsDecimalNumbers) {
    struct Case {
        const char* text;
        double want;
    };
    // Reading stops at the first character that cannot continue a decimal number: "1,5" gives 1
    // and "0x10" gives 0. A variable that is set but holds no number counts as 0, not as the
    // default 0.85.
    const Case cases[] = {{"1,5", 1}, {"", 0},    {"abc", 0},     {"  2.5x", 2.5}, {"0x10", 0},
                          {"inf", 0}, {"nan", 0}, {"-3e2", -300}, {"+.5", 0.5},    {"1e", 1}};
    for (const auto& c : cases) {
        setenv("VOL", c.text, 1);
        EXPECT_EQ(tun("VOL", 0.85), c.want) << '"' << c.text << '"';
    }
}

TEST_F(TuningTest, SetCfgReplacesAndStopsWhenFull) {
    set_cfg("F0", 120);
    set_cfg("F0", 130);
    EXPECT_EQ(registry.ncfg, 1);
    EXPECT_EQ(tun("F0", 118), 130);
    // F0 already holds one entry, so starting at 1 adds kCfgCap - 1 new names and fills the
    // registry exactly.
    for (int i = 1; i < kCfgCap; ++i) set_cfg("X" + std::to_string(i), i);
    EXPECT_EQ(registry.ncfg, kCfgCap);
    set_cfg("NEW", 1);
    EXPECT_EQ(registry.ncfg, kCfgCap);
    EXPECT_FALSE(has_cfg("NEW"));
}

TEST_F(TuningTest, FindParamMatchesVoiceKeyOrLowerCaseTuningName) {
    // Stops the test on null, since the next line dereferences the result.
    ASSERT_NE(find_param("pitch"), nullptr);
    EXPECT_STREQ(find_param("pitch")->tname, "F0");
    EXPECT_STREQ(find_param("f0")->tname, "F0");
    EXPECT_STREQ(find_param("vozg")->tname, "VOZG");
    EXPECT_STREQ(find_param("t_tr")->tname, "T_TR");
    // The lookup does not fold case, so callers must lower-case the name first.
    EXPECT_EQ(find_param("F0"), nullptr);
    EXPECT_EQ(find_param("nada"), nullptr);
}

TEST(ReadNumber, FollowsTheDecimalGrammar) {
    struct Case {
        const char* text;
        double want;
        std::size_t used;
    };
    // The count includes leading white space (" -4" uses 3) and leaves out an exponent without
    // digits ("1e+x" uses 1). It is 0 when no number is found.
    const Case cases[] = {{"1.2abc", 1.2, 3}, {" -4", -4, 3}, {".", 0, 0},     {"-", 0, 0},        {"5.", 5, 2},
                          {"1e3x", 1000, 3},  {"1e+x", 1, 1}, {"0x1p3", 0, 1}, {"infinity", 0, 0}, {"", 0, 0}};
    for (const auto& c : cases) {
        // Starts at a wrong count, to prove that it is written even when nothing is read.
        std::size_t used = 99;
        EXPECT_EQ(read_number(c.text, &used), c.want) << c.text;
        EXPECT_EQ(used, c.used) << c.text;
    }
    EXPECT_TRUE(std::isinf(read_number("1e999")));
}

TEST(SampleRate, SrateOrTheFallbackWithinTheWavRange) {
    struct Case {
        double srate;
        double hz;
        bool ok;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Zero or less selects the fallback of 44100. Otherwise 1000 is the lowest rate accepted, and
    // 2147483647.9 passes while 2147483648 (2^31) does not.
    const Case cases[] = {{0, 44100, true},
                          {-5, 44100, true},
                          {-inf, 44100, true},
                          {1000, 1000, true},
                          {999.9, 999.9, false},
                          {1, 1, false},
                          {8000.5, 8000.5, true},
                          {2147483647.9, 2147483647.9, true},
                          {2147483648, 2147483648, false},
                          {inf, inf, false}};
    for (const Case& c : cases) {
        Tuning tu;
        tu.SRATE = c.srate;
        EXPECT_EQ(set_rate(tu, kSongRate, vorex::Messages{}), c.ok) << c.srate;
        // SR receives the chosen rate even when set_rate refuses it, so callers must check the
        // result before using SR.
        EXPECT_EQ(tu.SR, c.hz) << c.srate;
    }
}
