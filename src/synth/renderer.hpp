// The cascade formant renderer: interpolates a key list sample by sample and runs a glottal source
// with aspiration and breath noise through the nasal antiresonator and five resonators, plus a
// parallel frication branch. Owns the pitch contour (speech: declination, question rise, final
// fall; sung: note pitch with delayed vibrato; both: jitter). Reads the tuning values it is given
// and draws from the caller's noise state. Output at the tuning's SR, unscaled.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "config/tuning.hpp"
#include "prosody/keys.hpp"
#include "synth/noise.hpp"
#include "synth/own_math.hpp"
#include "synth/resonator.hpp"

namespace vorex::synth {

inline constexpr int kRefresh = 16;       // filter coefficients are recomputed every 16 samples
inline constexpr double kNasalOn = 0.01;  // nasal mix at or below which the antiresonator is bypassed

// All the working state of one rendering. render_begin fills it; render_block then produces the
// samples in order, in blocks of any size, with the same values as one block of N.
struct Renderer {
    // Settings of the call, fixed by render_begin.
    config::Tuning tun;   // tuning values and SR as they were at the start
    double f0 = 0;        // base pitch, Hz (speech)
    int sung = 0;         // nonzero: sung note at fnote
    double fnote = 0;     // note pitch, Hz (sung)
    int vib = 0;          // nonzero: vibrato (sung)
    int q = 0;            // 1: question contour (speech)
    double Tlen = 0;      // rendered length, s
    int N = 0;            // samples to render (0 when N <= 0)
    double ns = 0;        // noise scale sqrt(SR / 22050), keeps noise loudness rate-independent
    double inv_SR = 0;    // 1 / SR, s per sample
    double inv_Tlen = 0;  // 1 / Tlen (infinite for an empty rendering, never used then)

    // Working state, all starting at zero.
    Res R[5];                // cascade resonators F1-F5
    Res RF;                  // frication resonator
    Res Z;                   // nasal antiresonator (y1, y2 hold the last two inputs)
    ResMemo RM[5], RFM, ZM;  // last settings of R, RF and Z, so unchanged values are not recomputed
    // A key span whose two frames set every filter alike, and to which the filters are set: its
    // later refreshes would set them to the same again (SIZE_MAX: none).
    std::size_t still = SIZE_MAX;
    double phase = 0;        // glottal phase, [0, 1)
    double prev_flow = 0;    // glottal flow of the previous sample
    double tilt = 0;         // one-pole low-pass state of the voiced source
    double prev_breath = 0;  // breath noise draw of the previous sample
    double prev_fr = 0;      // frication branch value of the previous sample
    std::size_t j = 0;       // key at or before the current time
    int k = 0;               // index of the next sample
};

// What one rendering is asked for, besides the keys.
struct RenderCall {
    double f0 = 0;      // base pitch, Hz (speech)
    int sung = 0;       // nonzero: a sung note at fnote Hz
    double fnote = 0;   // note pitch, Hz (sung)
    double maxlen = 0;  // > 0: the length is limited to this many seconds
    int vib = 0;        // nonzero: vibrato (sung)
    int question = 0;   // nonzero: the utterance is a question (speech: rising end)
};

// Prepares a rendering of the key list with the tuning values tun (copied, SR included). Nothing
// when Tlen * SR is not finite or does not fit an int. A key list of fewer than two keys renders no
// samples.
std::optional<Renderer> render_begin(const prosody::KeyList& kl, const config::Tuning& tun, const RenderCall& call);

// Renders the next samples of kl (at most count, never past N) into out, drawing from noise;
// returns how many were written.
int render_block(Renderer& r, const prosody::KeyList& kl, Noise& noise, double* out, int count);

// Splitting a rendering: a second renderer can start at a later sample and, after a warm-up,
// produce what the first would have (within rounding far below the 16-bit output).
// render_skip moves a rendering that stands at or before sample `at` (a multiple of 16) to it
// without producing samples: the glottal phase, key index and noise state come out exactly as
// rendering would leave them, and so does the frication resonator, run from the latest stretch that
// damps it enough to forget its earlier state (or from the start when there is none); the cascade,
// nasal zero and tilt are left at rest, whatever the rendering held before.
void render_skip(Renderer& r, const prosody::KeyList& kl, Noise& noise, int at);

// Renders the whole key list. Nothing when the sample count does not fit an int or the buffer
// cannot be allocated.
std::optional<std::vector<double>> render_keys(const prosody::KeyList& kl, const config::Tuning& tun,
                                               const RenderCall& call, Noise& noise);

// Speech pitch in Hz before jitter at u = t / Tlen under the key pitch factor f0k: declination with
// the final fall of a statement or the final rise of a question. The ramps are computed whether or
// not they have started and then chosen, so loops over samples run without branches.
inline double speech_contour_at(const Renderer& r, double u, double f0k) {
    const config::Tuning& T = r.tun;
    const double base = r.f0 * f0k * (1 - T.F0DECL * u);
    if (r.q) {
        const double ramp = (u - 0.8) * 5;  // the rise starts at 80 % of the length
        const double rise = u > 0.8 ? ramp : 0;
        return base * (1 + T.QRISE * rise);
    }
    constexpr double kInvFall = 1 / 0.12;
    const double ramp = (u - 0.88) * kInvFall;  // the fall starts at 88 % of the length
    const double fall = u > 0.88 ? ramp : 0;
    return base * (1 - T.FALL * fall);
}

// Pitch in Hz before jitter at time t (s), u = t / Tlen, under the key pitch factor f0k: the speech
// contour, or the sung note with its vibrato. The renderer passes u as t times 1 / Tlen.
inline double contour_at(const Renderer& r, double t, double u, double f0k) {
    if (r.sung == 0) return speech_contour_at(r, u, f0k);
    const config::Tuning& T = r.tun;
    if (r.vib == 0 || !(t > 0.15)) return r.fnote;
    const double d = t - 0.15;  // vibrato starts 0.15 s in and is at full depth 0.25 s later
    const double depth = 4 * d < 1 ? 4 * d : 1;
    constexpr double kPi = 3.14159265358979323846;
    return r.fnote * (1 + depth * T.VIBD * own_sin(2 * kPi * T.VIBR * d));
}

inline double contour(const Renderer& r, double t, double f0k) { return contour_at(r, t, t / r.Tlen, f0k); }

}  // namespace vorex::synth
