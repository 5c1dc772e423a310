// Fixture of the renderer tests: every test starts and ends with default tuning, a fresh noise
// state and empty key and segment lists (the tests fill the lists by hand).
#pragma once
#include <gtest/gtest.h>

#include "config/tuning.hpp"
#include "prosody/keys.hpp"
#include "synth/noise.hpp"
#include "text/segments.hpp"

namespace vorex::test {

struct RenderFixture : ::testing::Test {
    void SetUp() override { clear_all(); }
    void TearDown() override { clear_all(); }
    static void clear_all() {
        config::tuning_reset();
        synth::noise_reset();
        prosody::key_list.keys.clear();
        text::segments.seg.clear();
    }
};

}  // namespace vorex::test
