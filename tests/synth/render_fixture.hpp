// Fixture of the renderer tests: every test starts with default tuning, a fresh noise state and
// empty key and segment lists (the tests fill the lists by hand), and renders through them.
#pragma once
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "config/tuning.hpp"
#include "prosody/keys.hpp"
#include "synth/noise.hpp"
#include "synth/renderer.hpp"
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
    config::Tuning tuning;
    synth::Noise noise;
    prosody::KeyList key_list;
    text::Segments seg;  // only its question flags are read

    void clear_all() {
        tuning = config::Tuning{};
        noise = synth::Noise{};
        key_list.keys.clear();
        seg.clear();
    }
    synth::RenderCall call(double f0, int sung, double fnote, double maxlen, int vib) const {
        synth::RenderCall c;
        c.f0 = f0;
        c.sung = sung;
        c.fnote = fnote;
        c.maxlen = maxlen;
        c.vib = vib;
        c.question = text::any_question(seg) ? 1 : 0;
        return c;
    }
    std::optional<synth::Renderer> render_begin(double f0, int sung, double fnote, double maxlen, int vib) const {
        return synth::render_begin(key_list, tuning, call(f0, sung, fnote, maxlen, vib));
    }
    int render_block(synth::Renderer& r, double* out, int count) {
        return synth::render_block(r, key_list, noise, out, count);
    }
    std::optional<std::vector<double>> render_keys(double f0, int sung, double fnote, double maxlen, int vib) {
        return synth::render_keys(key_list, tuning, call(f0, sung, fnote, maxlen, vib), noise);
    }
    double gnoise() { return synth::gnoise(noise); }
    void noise_reset() { noise = synth::Noise{}; }
};

}  // namespace vorex::test
