// Planner: key times and frames per phoneme class, durations (stress, word-final, pre-pause, sung
// stretch), speed scaling and its fixed offsets, nasalisation, next-vowel search, stop loci,
// trill strokes and the refusal of stroke counts that cannot be planned.
#include "prosody/planner.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "config/phoneme.hpp"
#include "config/tuning.hpp"
#include "prosody/keys.hpp"
#include "text/segments.hpp"

using namespace vorex;
using text::Segment;

namespace {

// One segment per character; ' ' is a pause of the given length.
std::vector<Segment> segs(const std::string& s, double pause_len = 0) {
    std::vector<Segment> out;
    for (char c : s) {
        Segment g;
        g.sym = c;
        if (c == ' ') g.pause_len = pause_len;
        out.push_back(g);
    }
    return out;
}

Segment ph(char c, int stressed = 0, int word_end = 0, int no_stretch = 0) {
    Segment g;
    g.sym = c;
    g.stressed = stressed;
    g.word_end = word_end;
    g.no_stretch = no_stretch;
    return g;
}

Segment pause(double len) {
    Segment g;
    g.sym = ' ';
    g.pause_len = len;
    return g;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct PlannerTest : ::testing::Test {
    config::Tuning tuning;
    config::PhonemeTable PH = config::PH_DEFAULT;
    prosody::Planner planner;
    prosody::KeyList& key_list = planner.kl;
    prosody::PlanMode mode;
    text::Segments seg;

    bool plan(double speed) { return prosody::plan(planner, seg, prosody::PlanInput{PH, tuning, speed, mode}); }
    void plan_ok(const std::vector<Segment>& s, double speed = 1.0) {
        seg = s;
        ASSERT_TRUE(plan(speed));
    }
    std::vector<double> key_times() const {
        std::vector<double> out;
        for (const prosody::Key& k : key_list.keys) out.push_back(k.t);
        return out;
    }
    // The end of segment 0: the next segment's start, or T when it is the only one.
    double first_length() const { return seg.size() > 1 ? planner.segT[1] : planner.T; }
    config::Phoneme& row(char sym) {
        for (config::Phoneme& r : PH)
            if (r.sym == sym) return r;
        return PH[0];
    }
};

}  // namespace

TEST_F(PlannerTest, EmptyListGivesOpeningAndClosingKeys) {
    struct Case {
        double lead;
        std::vector<double> times;
        double T;
    };
    const Case cases[] = {
        {0, {0, 0.05, 0.08}, 0},
        {0.3, {0, 0.3, 0.35, 0.38}, 0.3},
        {-1, {0, 0.05, 0.08}, 0},  // a negative lead is no lead
    };
    for (const Case& c : cases) {
        tuning.LEAD = c.lead;
        plan_ok({});
        ASSERT_EQ(key_list.keys.size(), c.times.size()) << c.lead;
        for (std::size_t i = 0; i < c.times.size(); ++i) {
            EXPECT_NEAR(key_list.keys[i].t, c.times[i], 1e-12) << c.lead << " key " << i;
            EXPECT_EQ(key_list.keys[i].fr.av, 0);
        }
        EXPECT_EQ(planner.T, c.T);
        EXPECT_TRUE(planner.segT.empty());
    }
}

TEST_F(PlannerTest, EveryKeyIsOrderedAndKeepsTheUpperFormants) {
    tuning.LEAD = 0.1;
    std::vector<Segment> s = {ph('p'),       ph('a', 1), ph('s'), pause(0.22), ph('R'), ph('e'), ph('l'), ph('j'),
                              ph('o', 0, 1), ph('n'),    ph('x'), ph('u'),     ph('N'), ph('b'), ph('D'), ph('G'),
                              ph('r'),       ph('C'),    ph('Z'), ph('H'),     ph('h'), ph('v'), ph('M'), ph('i'),
                              pause(0),      ph('d'),    ph('g'), ph('k'),     ph('t'), ph('f')};
    plan_ok(s);
    EXPECT_EQ(planner.segT.size(), s.size());
    const auto& ks = key_list.keys;
    for (std::size_t i = 0; i < ks.size(); ++i) {
        if (i > 0) { EXPECT_LE(ks[i - 1].t, ks[i].t) << i; }
        EXPECT_EQ(ks[i].fr.f[3], 3400) << i;
        EXPECT_EQ(ks[i].fr.f[4], 3900) << i;
        EXPECT_EQ(ks[i].fr.bw[3], 250) << i;
        EXPECT_EQ(ks[i].fr.bw[4], 300) << i;
    }
    EXPECT_EQ(ks.back().t, planner.T + 0.08);
    EXPECT_EQ(ks.back().fr.av, 0);
    // The next run starts afresh: segT follows the new list, keys only hold the new run.
    tuning.LEAD = 0;
    plan_ok(segs("a"));
    EXPECT_EQ(planner.segT.size(), 1u);
    EXPECT_EQ(key_list.keys.size(), 5u);
}

TEST_F(PlannerTest, SecondRunKeepsTheCapacityOfTheFirst) {
    plan_ok(segs(std::string(2100, 'a')));  // 4203 keys
    EXPECT_EQ(key_list.keys.capacity(), 8192u);
    plan_ok(segs("a"));
    EXPECT_EQ(key_list.keys.size(), 5u);
    EXPECT_EQ(key_list.keys.capacity(), 8192u);
}

TEST_F(PlannerTest, DurationsAndPitchFactors) {
    struct Case {
        const char* name;
        std::vector<Segment> s;
        double speed;
        int sung;
        double want_d;
        double want_f0k;  // of the segment's first key
    };
    const Case cases[] = {
        {"plain vowel", {ph('a')}, 1, 0, 0.105, 0.97},
        {"word-final", {ph('a', 0, 1)}, 1, 0, 0.105 * 1.1, 0.97},
        {"stressed, word-final", {ph('a', 1, 1)}, 1, 0, 0.105 * 1.5, 1.1},
        {"before long pause", {ph('a'), pause(0.22)}, 1, 0, 0.105 * 1.25, 0.97},
        {"final before long pause", {ph('a', 0, 1), pause(0.22)}, 1, 0, 0.105 * 1.1 * 1.25, 0.97},
        {"stressed before long pause", {ph('a', 1), pause(0.22)}, 1, 0, 0.105 * 1.5 * 1.25, 1.1},
        {"pause of exactly 0.1", {ph('a'), pause(0.1)}, 1, 0, 0.105, 0.97},
        {"plain boundary", {ph('a'), pause(0)}, 1, 0, 0.105, 0.97},
        {"pause length taken before speed", {ph('a'), pause(0.15)}, 2, 0, 0.105 / 2 * 1.25, 0.97},
        {"stressed glide", {ph('j', 1)}, 1, 0, 0.05 * 1.5, 1.1},
        {"sung vowel", {ph('a')}, 1, 1, 0.105 * 2, 0.97},
        {"sung stressed vowel", {ph('o', 1)}, 1, 1, 0.105 * 2 * 1.5, 1.1},
        {"sung vowel, no_stretch", {ph('a', 0, 0, 1)}, 1, 1, 0.105, 0.97},
        {"sung glide", {ph('w')}, 1, 1, 0.05, 0.97},
        {"sung consonant", {ph('s')}, 1, 1, 0.105, 0.97},
        {"sung lateral", {ph('l')}, 1, 1, 0.07, 0.97},
        {"consonant ignores stress", {ph('s', 1, 1), pause(0.3)}, 1, 0, 0.105, 0.97},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mode.SUNG = c.sung;
        mode.VSTRETCH = 2;
        plan_ok(c.s, c.speed);
        EXPECT_DOUBLE_EQ(first_length(), c.want_d);
        EXPECT_EQ(key_list.keys[1].fr.f0k, c.want_f0k);
        EXPECT_EQ(mode.VSTRETCH, 2);  // plan only reads the sung-mode settings
    }
}

TEST_F(PlannerTest, DurationFactorsFromTuning) {
    struct Case {
        const char* name;
        double config::Tuning::*var;
        double val;
        char sym;
        double want_d;
    };
    const Case cases[] = {
        {"VDUR on vowels", &config::Tuning::VDUR, 2, 'a', 0.21},
        {"VDUR on glides", &config::Tuning::VDUR, 2, 'j', 0.1},
        {"GLD on glides", &config::Tuning::GLD, 3, 'w', 0.15},
        {"GLD not on vowels", &config::Tuning::GLD, 3, 'a', 0.105},
        {"CDUR on consonants", &config::Tuning::CDUR, 2, 'n', 0.14},
        {"CDUR not on vowels", &config::Tuning::CDUR, 2, 'e', 0.1},
        {"TAPD on the tap", &config::Tuning::TAPD, 2, 'r', 0.06},
        {"TRD on the trill", &config::Tuning::TRD, 2, 'R', 0.19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tuning = config::Tuning{};
        tuning.*c.var = c.val;
        plan_ok({ph(c.sym)});
        EXPECT_NEAR(planner.T, c.want_d, 1e-15);
    }
}

// Vowel and glide lengths to the last bit: the row's duration over the speed, then VDUR, then GLD
// (glides) or the sung stretch (vowels), then stress or word-final lengthening, then the
// pre-pausal 1.25, one multiplication at a time. With these factors, dividing by the speed last or
// after VDUR, applying 1.25 before the stress, or GLD/VSTRETCH before VDUR each changes the last
// bits of at least two cases.
TEST_F(PlannerTest, DurationMultipliersApplyInTheirOrder) {
    const double speed = 1.32, vdur = 1.17, gld = 1.9, vstretch = 1.7, stressd = 1.37;
    struct Case {
        const char* name;
        Segment s;
        int sung;
        double want;
    };
    const Case cases[] = {
        {"stressed vowel", ph('e', 1), 0, 0.1 / speed * vdur * stressd * 1.25},
        {"word-final vowel", ph('o', 0, 1), 0, 0.105 / speed * vdur * 1.1 * 1.25},
        {"stressed glide", ph('j', 1), 0, 0.05 / speed * vdur * gld * stressd * 1.25},
        {"sung stressed vowel", ph('e', 1), 1, 0.1 / speed * vdur * vstretch * stressd * 1.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tuning.VDUR = vdur;
        tuning.GLD = gld;
        tuning.STRESSD = stressd;
        mode.SUNG = c.sung;
        mode.VSTRETCH = vstretch;
        plan_ok({c.s, pause(0.3)}, speed);
        EXPECT_EQ(planner.segT[1], c.want);
    }
}

TEST_F(PlannerTest, DoublingSpeedHalvesDurationsButNotFixedOffsets) {
    // No voiced stop here: its 4 ms release is a fixed offset.
    std::vector<Segment> s = {ph('t'), ph('a', 1),    ph('s'), pause(0.3), ph('R'), ph('e'), ph('l'),
                              ph('j'), ph('o', 0, 1), ph('n'), ph('x'),    ph('u'), ph('N'), ph('C'),
                              ph('i'), pause(0),      ph('H'), ph('r'),    ph('a'), ph('B'), ph('e')};
    plan_ok(s, 1);
    const std::vector<double> segT1 = planner.segT;
    const double T1 = planner.T;
    plan_ok(s, 2);
    for (std::size_t i = 0; i < s.size(); ++i) EXPECT_EQ(planner.segT[i], segT1[i] / 2) << i;
    EXPECT_EQ(planner.T, T1 / 2);

    // b a, pause: closure, burst onset (+0.5 ms), burst end, release (+4 ms), vowel, pause fade (+12 ms).
    for (double speed : {1.0, 2.0, 4.0}) {
        SCOPED_TRACE(speed);
        plan_ok({ph('b'), ph('a'), pause(0.3)}, speed);
        const std::vector<double> t = key_times();
        ASSERT_EQ(t.size(), 12u);
        EXPECT_NEAR(t[1], 0.012 / speed, 1e-15);  // first closure key
        EXPECT_NEAR(t[2], 0.05 / speed, 1e-15);   // closure end
        EXPECT_NEAR(t[3] - t[2], 0.0005, 1e-15);  // burst onset
        EXPECT_NEAR(t[4] - t[2], 0.009 / speed, 1e-15);
        EXPECT_NEAR(t[5] - t[4], 0.004, 1e-15);  // voiced release
        EXPECT_EQ(planner.segT[1], t[5]);
        EXPECT_NEAR(t[8] - planner.segT[2], 0.012, 1e-15);  // pause fade
        EXPECT_NEAR(t[9] - planner.segT[2], 0.3 / speed, 1e-15);
        EXPECT_EQ(t[9], planner.T);
        EXPECT_NEAR(t[10] - planner.T, 0.05, 1e-15);
        EXPECT_NEAR(t[11] - planner.T, 0.08, 1e-15);
    }
}

TEST_F(PlannerTest, TransitionIsComparedInSinglePrecision) {
    struct Case {
        double speed;
        double T_TR;
        double want;
    };
    const Case cases[] = {
        {1, 0.02, static_cast<double>(0.02f)},                           // the fixed time wins
        {1, 1.0, static_cast<double>(static_cast<float>(0.4 * 0.105))},  // the fraction wins
        {3, 0.02, static_cast<double>(static_cast<float>(0.02 / 3))},
    };
    for (const Case& c : cases) {
        tuning.T_TR = c.T_TR;
        plan_ok({ph('a')}, c.speed);
        EXPECT_EQ(key_list.keys[1].t, c.want) << c.speed << " " << c.T_TR;
        EXPECT_EQ(key_list.keys[2].t, 0.105 / c.speed - c.want);
    }
}

// One key of a planned utterance, all of its varying fields.
TEST_F(PlannerTest, ClassFrames) {
    struct Case {
        const char* s;
        int k;  // key index
        double t, f1, f2, f3, b1, av, ah, af, ff, nz, fz, f0k;
    };
    const double s3 = 0.095 / 3;  // one trill stroke
    const Case cases[] = {
        //  s     k  t        f1     f2      f3    b1   av    ah    af      ff    nz  fz    f0k
        // voiceless stop: closure, burst onset, burst end, aspiration, voice onset
        {"pa", 1, 0.012, 200, 1104, 2200, 100, 0, 0, 0, 4000, 0, 1000, 0.97},
        {"pa", 2, 0.06, 200, 1104, 2200, 100, 0, 0, 0, 4000, 0, 1000, 0.97},
        {"pa", 3, 0.0605, 200, 1104, 2200, 100, 0, 0, 0.33, 1500, 0, 1000, 0.97},
        {"pa", 4, 0.069, 200, 1104, 2200, 100, 0, 0, 0.0825, 1500, 0, 1000, 0.97},
        {"pa", 5, 0.075, 200, 1104, 2200, 150, 0, 1, 0, 1500, 0, 1000, 0.97},
        {"pa", 6, 0.081, 600, 1257, 2550, 90, 0.9, 0.05, 0, 1500, 0, 1000, 0.97},
        // voiced velar: voice bar, burst centred on the vowel's F2, release
        {"ga", 1, 0.012, 200, 1540.5, 2500, 100, 0.25, 0, 0, 4000, 0, 1000, 0.97},
        {"ga", 3, 0.0505, 200, 1540.5, 2500, 100, 0.35, 0, 0.336, 1410, 0, 1000, 0.97},
        {"ga", 4, 0.064, 200, 1540.5, 2500, 100, 0.35, 0, 0.084, 1410, 0, 1000, 0.97},
        {"ga", 5, 0.068, 200, 1540.5, 2500, 100, 0.7, 0, 0, 1410, 0, 1000, 0.97},
        {"ki", 1, 0.012, 200, 2000, 2500, 100, 0, 0, 0, 4000, 0, 1000, 0.97},
        {"ki", 3, 0.0605, 200, 2000, 2500, 100, 0, 0, 1.6 * 0.65 * 0.6, 2270, 0, 1000, 0.97},
        {"ku", 3, 0.0605, 200, 1221.5, 2350, 100, 0, 0, 1.6 * 0.65 * 0.6, 1000, 0, 1000, 0.97},
        {"k", 1, 0.012, 200, 1590, 2500, 100, 0, 0, 0, 4000, 0, 1000, 0.97},
        {"tu", 1, 0.012, 200, 1363.5, 2700, 100, 0, 0, 0, 4000, 0, 1000, 0.97},
        {"tu", 6, 0.069 + 0.018, 330, 0.5 * 830 + 0.5 * 1363.5, 2350, 90, 0.9, 0.05, 0, 4500, 0, 1000, 0.97},
        // affricate: labial locus at the closure, long burst with fixed formants
        {"Ca", 1, 0.012, 250, 1104, 2800, 100, 0, 0, 0, 4000, 0, 1000, 0.97},
        {"Ca", 3, 0.0605, 300, 2000, 2800, 100, 0, 0, 0.54, 3400, 0, 1000, 0.97},
        {"Ca", 4, 0.15, 300, 2000, 2800, 100, 0, 0, 0.459, 3400, 0, 1000, 0.97},
        {"Ca", 5, 0.161, 300, 2000, 2800, 150, 0, 1, 0, 3400, 0, 1000, 0.97},
        {"Ca", 6, 0.172, 600, 1257, 2550, 90, 0.9, 0.05, 0, 3400, 0, 1000, 0.97},
        {"Za", 5, 0.05 + 0.09 + 0.004, 300, 2000, 2800, 100, 0.7, 0, 0, 3200, 0, 1000, 0.97},
        // fricatives: f, s, x take the next vowel's colour; x also its noise centre
        {"xa", 1, 0.02, 672, 1410, 2550, 60, 0, 0.12, 0.4, 2200, 0, 1000, 0.97},
        {"xi", 1, 0.02, 232, 2270, 2840, 60, 0, 0.12, 0.4, 2870, 0, 1000, 0.97},
        {"sa", 1, 0.02, 672, 1410, 2550, 60, 0, 0, 0.19, 6000, 0, 1000, 0.97},
        {"s", 1, 0.02, 400, 1500, 2500, 60, 0, 0, 0.19, 6000, 0, 1000, 0.97},
        {"va", 1, 0.75 * 0.025, 300, 1100, 2200, 60, 0.35, 0, 0.075, 4000, 0, 1000, 0.97},
        // aspirate shaped by the next vowel
        {"Hi", 1, 0.012, 290, 2270, 2840, 120, 0, 2, 0, 4000, 0, 1000, 0.97},
        // approximants: G leans to the vowel's F2, ah is carried from the vowel before
        {"aGa", 3, 0.105 + 0.015, 300, 1455, 2400, 100, 0.6, 0.01, 0.05, 2300, 0, 1000, 0.97},
        {"aBa", 3, 0.105 + 0.015, 300, 950, 2200, 100, 0.6, 0.01, 0.05, 1500, 0, 1000, 0.97},
        {"la", 1, 0.02, 360, 1150, 2750, 80, 0.75, 0, 0, 4000, 0, 1000, 0.97},
        {"na", 1, 0.02, 250, 1500, 2500, 160, 0.75, 0, 0, 4000, 1, 1450, 0.97},
        // vowel and glide
        {"e", 1, 0.02, 504, 1900, 2540, 60, 1, 0.01, 0, 4000, 0, 1000, 0.97},
        {"w", 1, 0.02, 330, 830, 2350, 80, 0.8, 0.01, 0, 4000, 0, 1000, 0.97},
        // tap: dip, dip, release; bandwidths, ah and f0k carried
        {"r", 1, 0.006, 400, 1400, 2400, 60, 0.15, 0, 0, 4000, 0, 1000, 1},
        {"r", 2, 0.024, 400, 1400, 2400, 60, 0.15, 0, 0, 4000, 0, 1000, 1},
        {"r", 3, 0.03, 400, 1400, 2400, 60, 0.85, 0, 0, 4000, 0, 1000, 1},
        {"ar", 3, 0.105 + 0.006, 400, 1400, 2400, 60, 0.15, 0.01, 0, 4000, 0, 1000, 0.97},
        // trill: three strokes
        {"R", 1, 0.15 * s3, 400, 1400, 2400, 60, 0.85, 0, 0, 4000, 0, 1000, 1},
        {"R", 2, 0.5 * s3, 400, 1400, 2400, 60, 0.12, 0, 0, 4000, 0, 1000, 1},
        {"R", 3, 0.9 * s3, 400, 1400, 2400, 60, 0.85, 0, 0, 4000, 0, 1000, 1},
        {"R", 8, 2 * s3 + 0.5 * s3, 400, 1400, 2400, 60, 0.12, 0, 0, 4000, 0, 1000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.s) + " key " + std::to_string(c.k));
        plan_ok(segs(c.s));
        ASSERT_LT(static_cast<std::size_t>(c.k), key_list.keys.size());
        const prosody::Key& k = key_list.keys[c.k];
        EXPECT_NEAR(k.t, c.t, 1e-8);  // transitions are rounded to single precision
        EXPECT_NEAR(k.fr.f[0], c.f1, 1e-9);
        EXPECT_NEAR(k.fr.f[1], c.f2, 1e-9);
        EXPECT_NEAR(k.fr.f[2], c.f3, 1e-9);
        EXPECT_EQ(k.fr.bw[0], c.b1);
        EXPECT_NEAR(k.fr.av, c.av, 1e-12);
        EXPECT_NEAR(k.fr.ah, c.ah, 1e-12);
        EXPECT_NEAR(k.fr.af, c.af, 1e-12);
        EXPECT_EQ(k.fr.ff, c.ff);
        EXPECT_EQ(k.fr.nz, c.nz);
        EXPECT_EQ(k.fr.fz, c.fz);
        EXPECT_EQ(k.fr.f0k, c.f0k);
    }
}

// The closure F2 to the last bit, for vowel F2s (set as a voice file would) at which the locus
// equation written as L + k (vF2 - L) rounds differently from its expanded form c + k vF2.
TEST_F(PlannerTest, LocusKeepsTheExpandedFormToTheLastBit) {
    struct Case {
        char stop;
        double vf2;
        double L, k, want;
    };
    const Case cases[] = {
        {'k', 0, 1700, 0.55, 765 + 0.55 * 0.0}, {'g', 0.1, 1700, 0.55, 765 + 0.55 * 0.1},
        {'t', 1, 1800, 0.45, 990 + 0.45 * 1.0}, {'d', 0.4, 1800, 0.45, 990 + 0.45 * 0.4},
        {'p', 4, 900, 0.4, 540 + 0.4 * 4.0},    {'b', 0.2, 900, 0.4, 540 + 0.4 * 0.2},
        {'C', 4, 900, 0.4, 540 + 0.4 * 4.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.stop) + " before F2 " + std::to_string(c.vf2));
        ASSERT_NE(c.want, c.L + c.k * (c.vf2 - c.L));  // the case tells the two forms apart
        PH = config::PH_DEFAULT;
        row('a').f2 = c.vf2;
        plan_ok(segs(std::string(1, c.stop) + "a"));
        EXPECT_EQ(key_list.keys[1].fr.f[1], c.want);
        EXPECT_EQ(key_list.keys[2].fr.f[1], c.want);
    }
    // The velar threshold is exclusive: at 1700 the equation still applies.
    for (const auto& [vf2, want] : {std::pair{1700.0, 765 + 0.55 * 1700}, std::pair{1700.5, 2000.0}}) {
        row('a').f2 = vf2;
        plan_ok(segs("ka"));
        EXPECT_EQ(key_list.keys[1].fr.f[1], want) << vf2;
    }
}

TEST_F(PlannerTest, TapAndTrillLeaveTheirHeldVoicingInCur) {
    plan_ok(segs("r"));
    EXPECT_EQ(planner.cur.av, 0.15);
    plan_ok(segs("R"));
    EXPECT_EQ(planner.cur.av, 0.85);
}

TEST_F(PlannerTest, VowelNasalisation) {
    struct Case {
        const char* s;
        int k;
        double nvn;
        double nz, fz, b1;
    };
    const Case cases[] = {
        {"man", 3, 0.7, 0.7, 1450, 90},  // the following nasal wins
        {"ma ", 3, 0.7, 0.7, 1000, 90},  // a pause follows: the preceding nasal
        {"am", 1, 0.7, 0.7, 1000, 90},  {"Na", 3, 0.5, 0.5, 2000, 90}, {"a", 1, 0.7, 0, 1000, 60},
        {"n?a", 3, 0.7, 0, 1450, 60},  // an unknown symbol between: not a neighbour; fz carried
        {"m a", 5, 0.7, 0, 1000, 60},  // a pause between
        {"mja", 3, 0.7, 0, 1000, 80},  // glides are never nasalised
        {"nam", 3, 0, 0, 1450, 60},    // NVN = 0 turns it off
        {"nam", 3, -1, 0, 1450, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.s) + " NVN " + std::to_string(c.nvn));
        tuning.NVN = c.nvn;
        plan_ok(segs(c.s));
        const prosody::Frame& fr = key_list.keys[c.k].fr;
        EXPECT_EQ(fr.nz, c.nz);
        EXPECT_EQ(fr.fz, c.fz);
        EXPECT_EQ(fr.bw[0], c.b1);
        EXPECT_EQ(key_list.keys[c.k + 1].fr.nz, c.nz);
    }
}

TEST_F(PlannerTest, VowelTargetFindsTheNextVowelBeforeAPause) {
    struct Case {
        const char* s;
        int i;
        double f1, f2, f3;
    };
    const Case cases[] = {
        {"sa", 1, 840, 1410, 2550},   {"sa", 0, 840, 1410, 2550},  {"stj", 0, 290, 2270, 2840},  // a glide counts
        {"s?la", 0, 840, 1410, 2550},  // unknown symbols and consonants are passed over
        {"s a", 0, 500, 1500, 2500},   // a pause stops the search
        {"sk", 0, 500, 1500, 2500},    // end of the list
        {"sa", 2, 500, 1500, 2500},   {"sa", -1, 500, 1500, 2500}, {"O", 0, 570, 840, 2410},
    };
    for (const Case& c : cases) {
        seg = segs(c.s);
        double f1 = 0, f2 = 0, f3 = 0;
        prosody::vowel_target(PH, seg, c.i, f1, f2, f3);
        EXPECT_EQ(f1, c.f1) << c.s << " " << c.i;
        EXPECT_EQ(f2, c.f2) << c.s << " " << c.i;
        EXPECT_EQ(f3, c.f3) << c.s << " " << c.i;
    }
    // The planner reads patched rows.
    row('a').f2 = 1000;
    seg = segs("ka");
    double f1 = 0, f2 = 0, f3 = 0;
    prosody::vowel_target(PH, seg, 1, f1, f2, f3);
    EXPECT_EQ(f2, 1000);
}

TEST_F(PlannerTest, SilentHPutsTwoKeysAtOneInstant) {
    plan_ok(segs("aha"));
    const auto& ks = key_list.keys;
    ASSERT_EQ(ks.size(), 9u);
    EXPECT_EQ(ks[3].t, 0.105);
    EXPECT_EQ(ks[4].t, 0.105);
    EXPECT_EQ(ks[3].fr.av, 0);
    EXPECT_EQ(ks[4].fr.av, 0);
    EXPECT_EQ(planner.segT[1], 0.105);
    EXPECT_EQ(planner.segT[2], 0.105);
}

TEST_F(PlannerTest, UnknownSymbolTakesNoTimeAndNoKeys) {
    plan_ok(segs("ae"));
    const std::vector<double> plain = key_times();
    const double T = planner.T;
    plan_ok(segs("a?e~"));
    EXPECT_EQ(key_times(), plain);
    EXPECT_EQ(planner.T, T);
    EXPECT_EQ(planner.segT[1], planner.segT[2]);
    EXPECT_EQ(planner.segT[3], T);
}

TEST_F(PlannerTest, PauseLengthsAndFade) {
    struct Case {
        double len, speed, want_end;
    };
    const Case cases[] = {
        {0.3, 1, 0.3},  {0, 1, 0.02},     {-1, 1, 0.02},
        {0.3, 2, 0.15}, {0.01, 1, 0.012},  // shorter than the fade: the end key is raised to the fade key
    };
    for (const Case& c : cases) {
        plan_ok({pause(c.len)}, c.speed);
        ASSERT_EQ(key_list.keys.size(), 5u);
        EXPECT_NEAR(key_list.keys[1].t, 0.012, 1e-15) << c.len;
        EXPECT_NEAR(key_list.keys[2].t, c.want_end, 1e-15) << c.len;
        EXPECT_EQ(key_list.keys[2].fr.av, 0);
    }
    // The fade silences voicing, noise and the nasal mix, and keeps the formants.
    plan_ok({ph('m'), pause(0.3)});
    const prosody::Frame& fr = key_list.keys[3].fr;
    EXPECT_EQ(fr.av, 0);
    EXPECT_EQ(fr.nz, 0);
    EXPECT_EQ(fr.f[0], 250);
    EXPECT_EQ(fr.fz, 1000);
}

TEST_F(PlannerTest, TrillStrokeCount) {
    struct Case {
        double trn;
        int strokes;
    };
    const Case cases[] = {{2.5, 3}, {3, 3}, {1.49, 1}, {0.4, 0}, {0, 0}, {-1, 0}, {-7.9, 0}};
    for (const Case& c : cases) {
        tuning.TRN = c.trn;
        plan_ok(segs("R"));
        EXPECT_EQ(key_list.keys.size(), 3u + 3u * c.strokes) << c.trn;
        EXPECT_NEAR(planner.T, c.strokes > 0 ? 0.095 : 0, 1e-15) << c.trn;
    }
}

TEST_F(PlannerTest, UnplannableTrillIsRefused) {
    // The smallest count whose strokes cannot fit in the key list even with nothing else planned.
    const double huge_fit = static_cast<double>((prosody::kMaxKeys - 3) / 3 + 1);
    for (double trn : {1e9, 3e9, -3e9, kNaN, kInf, -kInf, huge_fit}) {
        SCOPED_TRACE(trn);
        planner.T = 5;
        tuning.TRN = trn;
        seg = segs("aRa");
        EXPECT_FALSE(plan(1.0));
        EXPECT_TRUE(key_list.keys.empty());
        EXPECT_EQ(planner.T, 0);
        EXPECT_LE(key_list.keys.capacity(), 4096u);  // nothing was reserved for the strokes
        tuning.TRN = 3;
    }
    // A bad stroke count does not matter without a trill, and the next run plans normally.
    tuning.TRN = kNaN;
    plan_ok(segs("ara"));
    tuning.TRN = 3;
    plan_ok(segs("aRa"));
    EXPECT_EQ(key_list.keys.size(), 3u + 4u + 9u);
}
