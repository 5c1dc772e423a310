// The cascade formant renderer: key frames in, samples at SR out (unscaled doubles). Advances the
// noise state it is given by exactly four draws per sample (jitter, aspiration, breath, frication).
#include "synth/renderer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "synth/clones.hpp"
#include "synth/glottal.hpp"
#include "synth/own_math.hpp"

// The vectors of four doubles below never cross a call (everything that takes or returns one is
// inlined), so GCC's note that passing them differs with and without AVX does not concern them.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vorex::synth {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNasalBw = 120;  // bandwidth of the nasal zero, Hz

inline double lerp(double a, double b, double w) { return a + w * (b - a); }

// The glottal pulse of glottal_flow (synth/glottal.hpp) at a phase of 0 or more, with both cosines
// taken as sines on [-pi/2, pi/2], which need no range reduction: 1 - cos(pi p / 0.4) is
// 1 + sin(pi p / 0.4 - pi/2), cos((pi/2)(p - 0.4) / 0.16) is sin(pi/2 - (pi/2)(p - 0.4) / 0.16).
// Written without branches (one sine, then a choice), so a loop over samples vectorises.
[[gnu::always_inline]] inline double pulse(double p) {
    const double open = p * (kPi / 0.4) - kPi / 2;
    const double close = kPi / 2 - (p - 0.4) * (kPi / 0.32);
    const double v = sin_half_turn(p < 0.4 ? open : close);
    const double opened = 0.5 * (1 + v);
    return p < 0.4 ? opened : (p < 0.56 ? v : 0.0);
}

// The renderer's glottal flow at any phase: a negative one (a pitch driven below zero) is rare
// and takes glottal_flow itself.
inline double flow_at(double phase) { return phase < 0 ? glottal_flow(phase) : pulse(phase); }

// 1 / (time from key j to key j + 1), or 0 when they share a time (the weight is then 1).
inline double key_inverse_span(const std::vector<prosody::Key>& keys, std::size_t j) {
    const double span = keys[j + 1].t - keys[j].t;
    return span > 0 ? 1 / span : 0;
}

// Moves j on to the last key at or before t (never past the next-to-last key), and refreshes
// inv_span when it moved.
inline void seek_key(const std::vector<prosody::Key>& keys, std::size_t& j, double t, double& inv_span) {
    const std::size_t nkeys = keys.size();
    if (j + 1 < nkeys - 1 && t >= keys[j + 1].t) {
        while (j + 1 < nkeys - 1 && t >= keys[j + 1].t) ++j;
        inv_span = key_inverse_span(keys, j);
    }
}

// Interpolation weight of time t between key j and key j + 1, inv_span from key_inverse_span.
inline double key_weight(const std::vector<prosody::Key>& keys, std::size_t j, double t, double inv_span) {
    const prosody::Key& ka = keys[j];
    const prosody::Key& kb = keys[j + 1];
    double w = 1;  // equal key times: take the later key
    if (kb.t > ka.t) {
        w = (t - ka.t) * inv_span;
        if (w < 0) w = 0;
        if (w > 1) w = 1;
    }
    return w;
}

// Retunes the cascade, the frication resonator and the nasal zero to the frame between a and b at w.
[[gnu::always_inline]] inline void refresh(Renderer& r, const prosody::Frame& a, const prosody::Frame& b, double w) {
    for (int i = 0; i < 5; ++i)
        res_set(r.R[i], r.RM[i], lerp(a.f[i], b.f[i], w) * r.tun.FSCALE, lerp(a.bw[i], b.bw[i], w), r.tun.SR);
    res_set(r.RF, r.RFM, lerp(a.ff, b.ff, w), lerp(a.bf, b.bf, w), r.tun.SR);
    antires_set(r.Z, r.ZM, lerp(a.fz, b.fz, w), kNasalBw, r.tun.SR);
}


// Whether two frames set every filter alike (the cascade, the frication resonator, the nasal zero).
inline bool still_span(const prosody::Frame& a, const prosody::Frame& b) {
    return a.f == b.f && a.bw == b.bw && a.ff == b.ff && a.bf == b.bf && a.fz == b.fz;
}

// The per-sample values of one stretch (at most kRefresh samples), filled stage by stage. The stages
// that vectorize run over all kRefresh entries: the entries past the stretch's length hold defined
// values and are never used. The recursive stages run over the stretch's samples only.
struct Stretch {
    double t[kRefresh];         // time, s
    double av[kRefresh + 1];    // voicing amplitude (one zero past the end)
    double ah[kRefresh];        // aspiration amplitude
    double af[kRefresh];        // frication amplitude
    double nz[kRefresh];        // nasal mix
    double f0k[kRefresh];       // key pitch factor
    double draw[4][kRefresh];   // the sample's four draws: jitter, aspiration, breath, frication
    double F[kRefresh];         // jittered pitch, Hz
    double phase[kRefresh];     // glottal phase after the sample's step
    double flow[kRefresh + 1];  // glottal flow of the sample before the stretch, then of each
    double d[kRefresh];         // flow derivative, scaled by the period and the voicing
    double asp[kRefresh];       // aspiration
    double breath[kRefresh];    // breath
    double heard[kRefresh];     // 1 where the sample's flow is heard, else 0 (stretch_heard)
};

// Sample offsets within a stretch, as doubles: k + i is exact in double for every sample count.
inline constexpr std::array<double, kRefresh> kOffsets = [] {
    std::array<double, kRefresh> o{};
    for (int i = 0; i < kRefresh; ++i) o[i] = i;
    return o;
}();

// Four doubles side by side and a mask of four lanes (AVX registers, or pairs of SSE2 registers on
// the baseline), for the tests over a stretch that the compiler would otherwise make sample by
// sample: any4 of the lanes a test set, over all of a stretch's samples, is one vector or.
using V4 = double __attribute__((vector_size(32)));
using M4 = std::int64_t __attribute__((vector_size(32)));

[[gnu::always_inline]] inline V4 load4(const double* p) {
    V4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

[[gnu::always_inline]] inline bool any4(M4 m) { return (m[0] | m[1] | m[2] | m[3]) != 0; }

// The noise jumps of a stretch: draw d of sample i sums the states 16 i + 4 d + m + 1 steps after
// the stretch's first state, m = 0 to 3; a[d][m][i] s + c[d][m][i] is that state.
struct DrawJumps {
    std::uint32_t a[4][4][kRefresh];
    std::uint32_t c[4][4][kRefresh];
};

inline constexpr DrawJumps kDrawJumps = [] {
    DrawJumps dj{};
    NoiseJump j;  // the jump of n steps, n counting up from 0
    for (int n = 1; n <= 4 * 4 * kRefresh; ++n) {
        j.a = 1664525u * j.a;
        j.c = 1664525u * j.c + 1013904223u;
        const int i = (n - 1) / 16, d = (n - 1) % 16 / 4, m = (n - 1) % 4;
        dj.a[d][m][i] = j.a;
        dj.c[d][m][i] = j.c;
    }
    return dj;
}();

// kStretchJump[len] advances the noise state past len samples (four draws of four steps each).
inline constexpr std::array<NoiseJump, kRefresh + 1> kStretchJump = [] {
    std::array<NoiseJump, kRefresh + 1> t{};
    for (int len = 0; len <= kRefresh; ++len) t[len] = noise_jump(16 * len);
    return t;
}();

// Sample i of the stretch at time t: its frame values between a and b at weight w.
[[gnu::always_inline]] inline void stretch_sample(Stretch& s, int i, double t, const prosody::Frame& a,
                                                  const prosody::Frame& b, double w) {
    s.t[i] = t;
    s.av[i] = lerp(a.av, b.av, w);
    s.ah[i] = lerp(a.ah, b.ah, w);
    s.af[i] = lerp(a.af, b.af, w);
    s.nz[i] = lerp(a.nz, b.nz, w);
    s.f0k[i] = lerp(a.f0k, b.f0k, w);
}

// Which filters a stretch starting on a refresh sample retunes: all of them (rendering), only the
// frication resonator or none (skipping ahead, where the cascade's settings are not used).
enum class Retune { all, frication, none };

// Retunes the filters for a stretch starting on a refresh sample, then fills the frame values of the
// stretch's samples. Within one key span (nearly every stretch) the key stays put, and the weights
// and frame values are plain loops over the samples; a stretch that reaches a later key seeks it
// sample by sample.
[[gnu::always_inline]] inline void stretch_frames(Renderer& r, const std::vector<prosody::Key>& keys, double& inv_span,
                                                  int len, Stretch& s, Retune retune = Retune::all) {
    const std::size_t nkeys = keys.size();
    const double k0 = static_cast<double>(r.k);
    const double t0 = k0 * r.inv_SR;
    seek_key(keys, r.j, t0, inv_span);
    if (r.k % kRefresh == 0 && retune != Retune::none) {
        const prosody::Frame& a = keys[r.j].fr;
        const prosody::Frame& b = keys[r.j + 1].fr;
        const double w = key_weight(keys, r.j, t0, inv_span);
        if (retune == Retune::all) {
            // Between two frames with the same filter settings, a + w (b - a) is the same for every
            // weight in [0, 1]: once the filters are set in such a span, they stay so.
            if (r.j != r.still || !(w >= 0 && w <= 1)) {
                refresh(r, a, b, w);
                r.still = still_span(a, b) ? r.j : SIZE_MAX;
            }
        } else {
            res_set(r.RF, r.RFM, lerp(a.ff, b.ff, w), lerp(a.bf, b.bf, w), r.tun.SR);  // as refresh does
        }
    }
    s.av[kRefresh] = 0;
    const double t_last = static_cast<double>(r.k + len - 1) * r.inv_SR;
    if (!(r.j + 1 < nkeys - 1 && t_last >= keys[r.j + 1].t)) {
        const double ta = keys[r.j].t;
        const bool spanned = keys[r.j + 1].t > ta;  // equal key times: take the later key
        const prosody::Frame& a = keys[r.j].fr;
        const prosody::Frame& b = keys[r.j + 1].fr;
        for (int i = 0; i < kRefresh; ++i) {
            const double t = (k0 + kOffsets[i]) * r.inv_SR;
            double w = (t - ta) * inv_span;
            w = w < 0 ? 0.0 : w;
            w = w > 1 ? 1.0 : w;
            w = spanned ? w : 1.0;
            stretch_sample(s, i, t, a, b, w);
        }
        return;
    }
    for (int i = 0; i < kRefresh; ++i) {
        if (i >= len) {
            s.t[i] = s.av[i] = s.ah[i] = s.af[i] = s.nz[i] = s.f0k[i] = 0;
            continue;
        }
        const double t = static_cast<double>(r.k + i) * r.inv_SR;
        seek_key(keys, r.j, t, inv_span);
        const double w = key_weight(keys, r.j, t, inv_span);
        const prosody::Frame& a = keys[r.j].fr;
        const prosody::Frame& b = keys[r.j + 1].fr;
        stretch_sample(s, i, t, a, b, w);
    }
}

// Draw d (0 jitter, 1 aspiration, 2 breath, 3 frication) of every sample of the stretch, as
// gnoise_at gives it, taken straight from the stretch's first noise state.
[[gnu::always_inline]] inline void stretch_draw(std::uint32_t seed, int d, Stretch& s) {
    std::uint32_t sum[kRefresh] = {};
    for (int m = 0; m < 4; ++m)
        for (int i = 0; i < kRefresh; ++i) sum[i] += (kDrawJumps.a[d][m][i] * seed + kDrawJumps.c[d][m][i]) >> 8;
    // The sum is below 2^26, so it converts as a signed int to the same double.
    for (int i = 0; i < kRefresh; ++i)
        s.draw[d][i] = static_cast<double>(static_cast<std::int32_t>(sum[i])) * (1.0 / 16777216.0) - 2.0;
}

// The four draws of every sample of the stretch.
[[gnu::always_inline]] inline void stretch_draws(std::uint32_t seed, Stretch& s) {
    for (int d = 0; d < 4; ++d) stretch_draw(seed, d, s);
}

// The jittered pitch of each sample (from its first draw), and the glottal phase it drives.
[[gnu::always_inline]] inline void stretch_pitch(Renderer& r, int len, Stretch& s) {
    double c[kRefresh];  // contour
    if (r.sung == 0) {
        for (int i = 0; i < kRefresh; ++i) c[i] = speech_contour_at(r, s.t[i] * r.inv_Tlen, s.f0k[i]);
    } else {
        for (int i = 0; i < kRefresh; ++i) c[i] = i < len ? contour_at(r, s.t[i], s.t[i] * r.inv_Tlen, s.f0k[i]) : 0;
    }
    double step[kRefresh];  // phase step
    for (int i = 0; i < kRefresh; ++i) {
        s.F[i] = c[i] * (1 + r.tun.JITTER * s.draw[0][i]);
        step[i] = s.F[i] * r.inv_SR;
    }
    // The phase wraps about once a period, so most stretches never reach 1: their phases are the
    // plain running sums, with nothing but the additions in the chain. A stretch in which a sum
    // reaches 1 is summed again with the wraps.
    double ph = r.phase;
    for (int i = 0; i < len; ++i) {
        ph = ph + step[i];
        s.phase[i] = ph;
    }
    for (int i = len; i < kRefresh; ++i) s.phase[i] = 0;
    M4 wraps = {};
    for (int i = 0; i < kRefresh; i += 4) wraps |= load4(s.phase + i) >= V4{1, 1, 1, 1};
    if (any4(wraps)) {
        ph = r.phase;
        for (int i = 0; i < len; ++i) {
            ph = ph + step[i];
            if (ph >= 1) ph -= 1;
            s.phase[i] = ph;
        }
    }
    r.phase = ph;
}

// Sample i's flow enters only the derivatives of its own sample and of the next, each scaled by
// that sample's voicing. With the voicing at 0 a derivative is a zero of either sign, or NaN
// whatever the flow, and the tilt step gives the same value for +0 and -0: the flow is taken as 0
// where neither sample is voiced. The last sample of the stretch always has it, for the stretch that
// follows. The breath draw follows the same rule (with a finite NOISEV).
[[gnu::always_inline]] inline void stretch_heard(int len, Stretch& s) {
    const V4 zero = {}, last = V4{} + (len - 1);
    for (int i = 0; i < kRefresh; i += 4) {
        const M4 h = (load4(s.av + i) != zero) | (load4(s.av + i + 1) != zero) | (load4(kOffsets.data() + i) == last);
        const M4 bits = h & std::bit_cast<std::int64_t>(1.0);
        std::memcpy(s.heard + i, &bits, sizeof bits);
    }
}

// The glottal flow of each sample: the pulse over the stretch, then a negative phase (a pitch
// driven below zero) on its own.
[[gnu::always_inline]] inline void stretch_flow(const Renderer& r, int len, Stretch& s) {
    s.flow[0] = r.prev_flow;
    // A stretch in the closed part of the period (or not heard) has no flow: the polynomial is
    // left out, about half the time.
    M4 any_open = {};
    for (int i = 0; i < kRefresh; i += 4)
        any_open |= (load4(s.phase + i) < V4{0.56, 0.56, 0.56, 0.56}) & (load4(s.heard + i) != V4{});
    if (!any4(any_open)) {
        for (int i = 0; i < kRefresh; ++i) s.flow[i + 1] = 0.0;
        return;
    }
    for (int i = 0; i < kRefresh; ++i) {
        const double g = pulse(s.phase[i]);
        s.flow[i + 1] = s.heard[i] != 0 ? g : 0.0;
    }
    M4 negative = {};  // the phases past len are 0
    for (int i = 0; i < kRefresh; i += 4) negative |= load4(s.phase + i) < V4{};
    if (!any4(negative)) return;
    for (int i = 0; i < len; ++i)
        if (s.phase[i] < 0 && s.heard[i] != 0) s.flow[i + 1] = glottal_flow(s.phase[i]);
}

// The source parts of each sample that need no recursion: the flow derivative, scaled by the period
// so the pulse keeps its size at any pitch (it goes through the tilt low-pass below); aspiration
// where it is heard (without it the value is a zero, which adds nothing); breath, high-passed hiss.
[[gnu::always_inline]] inline void stretch_source(Renderer& r, int len, Stretch& s) {
    const config::Tuning& T = r.tun;
    const double SR = T.SR;
    const double slow_period = SR / 100;  // the period of a pitch at or below zero
    const bool breath_skips = std::isfinite(T.NOISEV);
    double br[kRefresh + 1];  // breath draw of the sample before the stretch, then of each
    br[0] = r.prev_breath;
    for (int i = 0; i < kRefresh; ++i) {
        const double q = SR / s.F[i];
        const double period = s.F[i] > 0 ? q : slow_period;
        s.d[i] = (s.flow[i + 1] - s.flow[i]) * period * 0.05 * s.av[i];
        const double a = s.ah[i] * s.draw[1][i] * 0.15 * r.ns;
        s.asp[i] = s.ah[i] != 0 ? a : 0.0;
        br[i + 1] = !breath_skips || s.heard[i] != 0 ? s.draw[2][i] : 0.0;
    }
    for (int i = 0; i < kRefresh; ++i) s.breath[i] = s.av[i] * T.NOISEV * (br[i + 1] - br[i]) * r.ns;
    r.prev_flow = s.flow[len];
    r.prev_breath = br[len];
}

// The recursive part: the tilt low-pass of the flow derivative, the nasal zero, the cascade F1 to F5,
// and the frication branch that bypasses the cascade, whose first difference tilts it toward high
// frequencies. The cascade runs skewed: in step t resonator m takes sample t - m, whose input the
// resonator before it made in step t - 1, so the five steps of one pass are independent and only
// each resonator's own recursion runs in series. Each resonator still sees its samples in order
// with the same values. The states stay in registers over the stretch.
constexpr int kStages = 5;

// The cascade's states over a stretch.
struct Cascade {
    double y1[kStages], y2[kStages];
};

// One skewed step of the cascade with the source sample x entering F1. Every: all five resonators
// have a sample in this step (the middle of the stretch); otherwise only those with t - m in
// [0, len) move.
template <bool Every>
[[gnu::always_inline]] inline void cascade_step(const Res* R, Cascade& c, double x, int t, int len) {
    double in[kStages];  // each resonator's input: the source, or the last output of the one before
    in[0] = x;
    for (int m = 1; m < kStages; ++m) in[m] = c.y1[m - 1];
    for (int m = 0; m < kStages; ++m) {
        const double y = R[m].k0 * in[m] + R[m].k1 * c.y1[m] + R[m].k2 * c.y2[m];
        if constexpr (Every) {
            c.y2[m] = c.y1[m];
            c.y1[m] = y;
        } else {
            const bool on = t - m >= 0 && t - m < len;
            c.y2[m] = on ? c.y1[m] : c.y2[m];
            c.y1[m] = on ? y : c.y1[m];
        }
    }
}

// Two doubles side by side: one SSE2 register, which every x86-64 processor has.
using V2 = double __attribute__((vector_size(16)));

// The middle steps t .. len - 1, where every resonator moves, on three pairs of lanes: F1 and F2,
// F3 and F4, F5 and the frication resonator. Each lane makes the multiplications and additions of
// cascade_step in the same order. A lane's input is the last output of the lane before it, which is
// in the same register or in the lower half of the next one: the moves that bring it there stay
// inside 128 bits and take a cycle. Returns len.
template <class Tone>
[[gnu::always_inline]] inline int middle_steps(const Res* R, const Res& RF, Cascade& c, double& fy1, double& fy2, int t,
                                               int len, const Stretch& s, Tone& tone, double* voiced, double* fy) {
    const V2 k0a = {R[0].k0, R[1].k0}, k0b = {R[2].k0, R[3].k0}, k0c = {R[4].k0, RF.k0};
    const V2 k1a = {R[0].k1, R[1].k1}, k1b = {R[2].k1, R[3].k1}, k1c = {R[4].k1, RF.k1};
    const V2 k2a = {R[0].k2, R[1].k2}, k2b = {R[2].k2, R[3].k2}, k2c = {R[4].k2, RF.k2};
    V2 y1a = {c.y1[0], c.y1[1]}, y1b = {c.y1[2], c.y1[3]}, y1c = {c.y1[4], fy1};
    V2 y2a = {c.y2[0], c.y2[1]}, y2b = {c.y2[2], c.y2[3]}, y2c = {c.y2[4], fy2};
    for (; t < len; ++t) {
        const V2 ina = {tone(t), y1a[0]};
        const V2 inb = {y1a[1], y1b[0]};
        const V2 inc = {y1b[1], s.draw[3][t]};
        const V2 ya = k0a * ina + k1a * y1a + k2a * y2a;
        const V2 yb = k0b * inb + k1b * y1b + k2b * y2b;
        const V2 yc = k0c * inc + k1c * y1c + k2c * y2c;
        y2a = y1a;
        y2b = y1b;
        y2c = y1c;
        y1a = ya;
        y1b = yb;
        y1c = yc;
        voiced[t] = yc[0];
        fy[t] = yc[1];
    }
    c.y1[0] = y1a[0], c.y1[1] = y1a[1], c.y1[2] = y1b[0], c.y1[3] = y1b[1], c.y1[4] = y1c[0];
    c.y2[0] = y2a[0], c.y2[1] = y2a[1], c.y2[2] = y2b[0], c.y2[3] = y2b[1], c.y2[4] = y2c[0];
    fy1 = y1c[1];
    fy2 = y2c[1];
    return len;
}

[[gnu::always_inline]] inline void stretch_filters(Renderer& r, int len, const Stretch& s, double* out) {
    const config::Tuning& T = r.tun;
    const Res* R = r.R;
    double tilt = r.tilt;
    Cascade c;
    for (int m = 0; m < kStages; ++m) {
        c.y1[m] = r.R[m].y1;
        c.y2[m] = r.R[m].y2;
    }
    double fy1 = r.RF.y1, fy2 = r.RF.y2;    // frication resonator state
    double voiced[kRefresh + kStages - 1];  // cascade output, from step kStages - 1 on
    double fy[kRefresh];                    // frication resonator output
    // The source of sample t (t < len) through the tilt and the nasal zero; the frication
    // resonator's step beside it.
    const auto tone = [&](int t) {
        tilt = tilt + T.TILT * (s.d[t] - tilt);
        double x = tilt + s.asp[t] + s.breath[t];
        if (s.nz[t] > kNasalOn) {
            const double z = antires_step(r.Z, x);
            x = s.nz[t] * z * 0.8 + (1 - s.nz[t]) * x;
        }
        return x;
    };
    const auto source = [&](int t) {
        const double x = tone(t);
        const double f = r.RF.k0 * s.draw[3][t] + r.RF.k1 * fy1 + r.RF.k2 * fy2;
        fy2 = fy1;
        fy1 = f;
        fy[t] = f;
        return x;
    };
    int t = 0;
    if (len >= kStages - 1) {
        // Filling: resonator m starts at step m. Middle: all move. Draining: the source has ended.
        for (; t < kStages - 1; ++t) cascade_step<false>(R, c, source(t), t, len);
        t = middle_steps(R, r.RF, c, fy1, fy2, t, len, s, tone, voiced, fy);
        for (; t < len + kStages - 1; ++t) {
            cascade_step<false>(R, c, 0, t, len);
            voiced[t] = c.y1[kStages - 1];
        }
    } else {
        for (; t < len + kStages - 1; ++t) {
            cascade_step<false>(R, c, t < len ? source(t) : 0, t, len);
            voiced[t] = c.y1[kStages - 1];
        }
    }
    double fr[kRefresh + 1];  // frication of the sample before the stretch, then of each
    fr[0] = r.prev_fr;
    for (int i = 0; i < len; ++i) fr[i + 1] = s.af[i] * fy[i] * 0.22 * T.FRICG * r.ns;
    for (int i = 0; i < len; ++i) out[i] = 0.4 * voiced[i + kStages - 1] + 0.2 * fr[i + 1] + (fr[i + 1] - fr[i]);
    r.tilt = tilt;
    for (int m = 0; m < kStages; ++m) {
        r.R[m].y1 = c.y1[m];
        r.R[m].y2 = c.y2[m];
    }
    r.RF.y1 = fy1;
    r.RF.y2 = fy2;
    r.prev_fr = fr[len];
}

inline std::uint32_t noise_advance_samples(std::uint32_t s, int len) {
    return kStretchJump[len].a * s + kStretchJump[len].c;
}

}  // namespace

std::optional<Renderer> render_begin(const prosody::KeyList& kl, const config::Tuning& tun, const RenderCall& call) {
    Renderer r;
    r.tun = tun;
    r.f0 = call.f0;
    r.sung = call.sung;
    r.fnote = call.fnote;
    r.vib = call.vib;
    const std::vector<prosody::Key>& keys = kl.keys;
    if (keys.size() < 2) return r;  // nothing to interpolate between: no samples
    r.Tlen = keys.back().t;
    if (call.maxlen > 0) r.Tlen = std::fmin(call.maxlen, r.Tlen);
    const double n = r.Tlen * r.tun.SR;
    // Truncation toward zero must land inside int; this also refuses NaN and infinities.
    if (!(n > -2147483649.0 && n < 2147483648.0)) return std::nullopt;
    r.N = static_cast<int>(n);
    if (r.N < 0) r.N = 0;
    r.ns = std::sqrt(r.tun.SR / 22050);
    r.inv_SR = 1 / r.tun.SR;
    r.inv_Tlen = 1 / r.Tlen;
    r.q = call.sung == 0 && call.question != 0 ? 1 : 0;
    return r;
}

// Built once for each instruction set VOREX_CLONES names (synth/clones.hpp) and chosen when the
// program loads: the stage loops then run four doubles or eight noise states at a time, or more, on
// machines that have the wider registers. All builds do the same IEEE operations in the same order.
VOREX_CLONES
int render_block(Renderer& state, const prosody::KeyList& kl, Noise& noise, double* out, int count) {
    const std::vector<prosody::Key>& keys = kl.keys;
    const std::size_t nkeys = keys.size();
    if (nkeys < 2 || count <= 0 || state.k >= state.N) return 0;
    // The block runs on copies of the state and of the noise state, which no store to out can reach,
    // so the compiler keeps them in registers instead of writing them back after every sample.
    Renderer r = state;
    if (r.j + 1 >= nkeys) r.j = nkeys - 2;  // the list shrank between blocks
    const int n = count < r.N - r.k ? count : r.N - r.k;
    std::uint32_t seed = noise.s;
    // 1 / (time between the keys around the current one), refreshed when the key changes.
    double inv_span = key_inverse_span(keys, r.j);
    for (int done = 0; done < n;) {
        // The samples up to the next refresh share the filter settings. Each stage runs over all of
        // them before the next one starts; every value is computed exactly as sample by sample.
        const int len = std::min(n - done, kRefresh - r.k % kRefresh);
        Stretch s;
        stretch_frames(r, keys, inv_span, len, s);
        stretch_draws(seed, s);
        seed = noise_advance_samples(seed, len);
        stretch_pitch(r, len, s);
        stretch_heard(len, s);
        stretch_flow(r, len, s);
        stretch_source(r, len, s);
        stretch_filters(r, len, s, out + done);
        r.k += len;
        done += len;
    }
    state = r;
    noise.s = seed;
    return n;
}

namespace {

// The first sample (a multiple of kRefresh) from which the frication resonator, started at rest,
// reaches sample `at` in the state rendering from the start gives it: the start of the latest
// stretch before `at` whose bandwidths damp it by e^-kFricDecay, so that its earlier state is
// below the last bit. Undamped spans (vowels and pauses set no bandwidth) keep the state without
// growing it; a negative or NaN bandwidth, which could grow it, sends the search to sample 0.
int fric_start(const Renderer& r, const prosody::KeyList& kl, int at) {
    constexpr double kFricDecay = 120;
    const std::vector<prosody::Key>& keys = kl.keys;
    const double SR = r.tun.SR;
    const double t_at = at * r.inv_SR;
    double decay = 0;
    for (std::size_t j = keys.size() - 1; j-- > 0;) {
        const prosody::Frame& a = keys[j].fr;
        const prosody::Frame& b = keys[j + 1].fr;
        if (keys[j].t >= t_at) continue;
        if (!(a.bf >= 0 && b.bf >= 0)) return 0;
        // The coefficients of a span govern its samples but the first kRefresh after a key (and
        // the last ones of a span may be governed by the one before): two refreshes are left out.
        const double end = std::fmin(keys[j + 1].t, t_at);
        const double samples = (end - keys[j].t) * SR - 2 * kRefresh;
        if (samples > 0) decay += samples * kPi * std::fmin(a.bf, b.bf) / SR;
        if (decay >= kFricDecay) {
            const double start = std::floor(keys[j].t * SR / kRefresh) * kRefresh;
            return start > 0 && start < at ? static_cast<int>(start) : 0;
        }
    }
    return 0;
}

}  // namespace

// Skipping runs the stages rendering runs for the pitch and the glottal phase (frames, jitter
// draws, contour), and the frication resonator where it still counts; built like render_block.
VOREX_CLONES
void render_skip(Renderer& r, const prosody::KeyList& kl, Noise& noise, int at) {
    const std::vector<prosody::Key>& keys = kl.keys;
    const std::size_t nkeys = keys.size();
    if (nkeys < 2 || at <= r.k) return;
    if (at > r.N) at = r.N;
    if (r.j + 1 >= nkeys) r.j = nkeys - 2;
    std::uint32_t seed = noise.s;
    std::uint32_t last_seed = seed;  // noise state of the last sample skipped
    double inv_span = key_inverse_span(keys, r.j);
    // The frication resonator may have no damping at all for long stretches, so it runs on its own
    // noise exactly as in rendering, but only from where its earlier state no longer counts.
    const int fric_from = std::max(r.k, fric_start(r, kl, at));
    if (fric_from > r.k) r.RF = Res{}, r.RFM = ResMemo{};
    r.still = SIZE_MAX;  // the cascade and the nasal zero are not retuned here
    while (r.k < at) {
        const int len = std::min(at - r.k, kRefresh - r.k % kRefresh);
        Stretch s;
        const bool fric = r.k + len > fric_from;
        stretch_frames(r, keys, inv_span, len, s, fric ? Retune::frication : Retune::none);
        stretch_draw(seed, 0, s);
        stretch_pitch(r, len, s);
        if (fric) {
            stretch_draw(seed, 3, s);
            for (int i = std::max(0, fric_from - r.k); i < len; ++i) res_step(r.RF, s.draw[3][i]);
        }
        last_seed = noise_advance_samples(seed, len - 1);
        seed = noise_advance_samples(seed, len);
        r.k += len;
    }
    // The sources of the previous sample as rendering computes them where they are heard; the
    // cascade, the nasal zero, the tilt and the frication branch's last value start at rest
    // (whatever state the rendering skipped from held).
    for (Res& res : r.R) res.y1 = res.y2 = 0;
    r.Z.y1 = r.Z.y2 = 0;
    r.tilt = 0;
    r.prev_fr = 0;
    r.prev_flow = flow_at(r.phase);
    r.prev_breath = gnoise_at(last_seed, 8);
    noise.s = seed;
}

std::optional<std::vector<double>> render_keys(const prosody::KeyList& kl, const config::Tuning& tun,
                                               const RenderCall& call, Noise& noise) {
    std::optional<Renderer> r = render_begin(kl, tun, call);
    if (!r) return std::nullopt;
    std::vector<double> out;
    try {
        out.resize(static_cast<std::size_t>(r->N));
    } catch (const std::bad_alloc&) { return std::nullopt; }
    render_block(*r, kl, noise, out.data(), r->N);
    return out;
}

}  // namespace vorex::synth
