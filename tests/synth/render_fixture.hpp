// Fixture of the renderer tests: every test starts and ends with default tuning, a fresh noise
// state and empty key and segment lists (the tests fill the lists by hand).
#pragma once
#include <gtest/gtest.h>

#include "config/tuning.hpp"
#include "prosody/keys.hpp"
#include "synth/noise.hpp"
#include "text/segments.hpp"

namespace vorex::test {

// A steady vowel with every parameter set, so a miswired one shows.
inline prosody::Frame vowel(double f1 = 700, double f2 = 1220) {
    prosody::Frame fr;
    fr.f = {f1, f2, 2600, 3300, 3750};
    fr.bw = {90, 110, 160, 250, 300};
    fr.av = 1;
    fr.ff = 3000;
    fr.bf = 500;
    fr.fz = 300;
    fr.f0k = 1;
    return fr;
}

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
