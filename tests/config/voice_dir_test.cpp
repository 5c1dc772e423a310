// Voices by name in a directory: which names reach a file (only voice ids, only regular files) and
// that a named voice is read over the built-in one with the environment layer winning, as -v does.
#include "config/voice_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/run.hpp"

namespace {

using namespace vorex::config;

TEST(VoiceDir, OnlyVoiceIdsOfRegularFilesAreFound) {
    const vorex::test::TempDir dir;
    const std::string alta = dir.write("alta.vrx", "pitch = 230\n");
    dir.write("Mayus.vrx", "pitch = 230\n");
    ASSERT_EQ(::mkdir(dir.file("carpeta.vrx").c_str(), 0700), 0);
    struct Case {
        std::string name;
        bool found;
    };
    const std::string outside = "../" + dir.path().substr(dir.path().rfind('/') + 1) + "/alta";
    const Case cases[] = {
        {"alta", true},      {"nadie", false}, {"Mayus", false},  // a-z only
        {"carpeta", false},                                       // a directory is no voice
        {"alta.vrx", false}, {outside, false}, {"", false},      {std::string(65, 'a'), false},
    };
    for (const Case& c : cases) EXPECT_EQ(voice_in_dir(dir.path(), c.name), c.found ? alta : "") << c.name;
    EXPECT_EQ(voice_in_dir("", "alta"), "");
    EXPECT_TRUE(is_voice_path("x/alta") && is_voice_path("alta.vrx") && !is_voice_path("alta"));

    EnvValues env{};
    const vorex::Messages quiet{};
    const std::optional<Voice> plain = load_named_voice(dir.path(), "alta", env, quiet);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->tuning.G_F0, 230);
    env[param_index(*find_tname("F0"))] = 120;  // the environment wins over the file
    EXPECT_EQ(load_named_voice(dir.path(), "alta", env, quiet)->tuning.G_F0, 120);
    EXPECT_FALSE(load_named_voice(dir.path(), "carpeta", env, quiet));
}

}  // namespace
