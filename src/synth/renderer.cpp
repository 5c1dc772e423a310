// The cascade formant renderer: key frames in, samples at SR out (unscaled doubles). Advances the
// noise state it is given by exactly four draws per sample (jitter, aspiration, breath, frication).
#include "synth/renderer.hpp"

#include <algorithm>
#include <cmath>
#include <new>

#include "synth/own_math.hpp"


namespace vorex::synth {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRefresh = 16;         // filter coefficients are recomputed every 16 samples
constexpr double kNasalBw = 120;     // bandwidth of the nasal zero, Hz
constexpr double kNasalOn = 0.01;    // nasal mix at or below which the antiresonator is bypassed

inline double lerp(double a, double b, double w) { return a + w * (b - a); }

// Glottal flow over one period: raised-cosine opening up to 0.4, quarter-cosine closing up to 0.56,
// then closed. Both cosines are taken as sines on [-pi/2, pi/2]: 1 - cos(pi p / 0.4) is
// 1 + sin(pi p / 0.4 - pi/2), cos((pi/2)(p - 0.4) / 0.16) is sin(pi/2 - (pi/2)(p - 0.4) / 0.16).
// A negative phase (a pitch driven below zero) takes the general cosine.
inline double glottal_flow(double phase) {
    if (phase < 0.4) {
        if (phase < 0) return 0.5 * (1 - own_cos(kPi * phase / 0.4));
        return 0.5 * (1 + sin_half_turn(phase * (kPi / 0.4) - kPi / 2));
    }
    if (phase < 0.56) return sin_half_turn(kPi / 2 - (phase - 0.4) * (kPi / 0.32));
    return 0;
}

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

// The jittered pitch of the sample at time t under key pitch factor f0k, drawn from the sample's
// noise state; advances the glottal phase by it. Returns the pitch, Hz.
inline double pitch_step(Renderer& r, double t, double f0k, std::uint32_t seed) {
    const double F = contour_at(r, t, t * r.inv_Tlen, f0k) * (1 + r.tun.JITTER * gnoise_at(seed, 0));
    r.phase = r.phase + F * r.inv_SR;
    if (r.phase >= 1) r.phase -= 1;
    return F;
}

// Retunes the cascade, the frication resonator and the nasal zero to the frame between a and b at w.
void refresh(Renderer& r, const prosody::Frame& a, const prosody::Frame& b, double w) {
    for (int i = 0; i < 5; ++i)
        res_set(r.R[i], r.RM[i], lerp(a.f[i], b.f[i], w) * r.tun.FSCALE, lerp(a.bw[i], b.bw[i], w), r.tun.SR);
    res_set(r.RF, r.RFM, lerp(a.ff, b.ff, w), lerp(a.bf, b.bf, w), r.tun.SR);
    antires_set(r.Z, r.ZM, lerp(a.fz, b.fz, w), kNasalBw, r.tun.SR);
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
    const config::Tuning& T = r.tun;
    const double SR = T.SR;
    // 1 / (time between the keys around the current one), refreshed when the key changes.
    double inv_span = key_inverse_span(keys, r.j);
    for (int done = 0; done < n;) {
        // The samples up to the next refresh share the filter settings. Their sources are made
        // first, then each filter runs over all of them in turn: the filters of several samples
        // can then be in flight at once. Every value is computed exactly as sample by sample.
        const int len = std::min(n - done, kRefresh - r.k % kRefresh);
        double src[kRefresh];    // source x
        double nzs[kRefresh];    // nasal mix
        double afs[kRefresh];    // frication amplitude
        double avs[kRefresh];    // voicing amplitude
        double asps[kRefresh];   // aspiration
        std::uint32_t seeds[kRefresh];  // noise state before the sample's four draws
        double fric[kRefresh];   // frication draw
        double period[kRefresh]; // pitch period, samples
        double flow[kRefresh];   // glottal phase, then flow
        for (int i = 0; i < len; ++i, ++r.k) {
            const double t = static_cast<double>(r.k) * r.inv_SR;
            seek_key(keys, r.j, t, inv_span);
            const double w = key_weight(keys, r.j, t, inv_span);
            const prosody::Frame& a = keys[r.j].fr;
            const prosody::Frame& b = keys[r.j + 1].fr;
            if (r.k % kRefresh == 0) refresh(r, a, b, w);
            avs[i] = lerp(a.av, b.av, w);
            const double ah = lerp(a.ah, b.ah, w);
            afs[i] = lerp(a.af, b.af, w);
            nzs[i] = lerp(a.nz, b.nz, w);

            // Source: jittered pitch drives the glottal phase. The four draws of a sample are
            // jitter, aspiration, breath and frication; aspiration is drawn only when it is heard
            // (without it the value is a zero, which adds nothing to the source), breath below.
            seeds[i] = seed;
            const double F = pitch_step(r, t, lerp(a.f0k, b.f0k, w), seed);
            flow[i] = r.phase;
            period[i] = F > 0 ? SR / F : SR / 100;
            asps[i] = ah != 0 ? ah * gnoise_at(seed, 4) * 0.15 * r.ns : 0.0;
            fric[i] = gnoise_at(seed, 12);
            seed = lcg_advance(seed, 16);
        }
        // The flow enters only the derivatives of its own sample and of the next, each scaled by
        // that sample's voicing. With the voicing at 0 a derivative is a zero of either sign, or NaN
        // whatever the flow, and the tilt step below gives the same value for +0 and -0: the flow
        // (and its cosine) is skipped where neither sample is voiced. The last sample of the stretch
        // always has it, for the stretch that follows.
        for (int i = 0; i < len; ++i) {
            const bool needed = avs[i] != 0 || i + 1 == len || avs[i + 1] != 0;
            flow[i] = needed ? glottal_flow(flow[i]) : 0;
        }
        // The flow derivative, scaled by the period so the pulse keeps its size at any pitch, goes
        // through the tilt low-pass; breath is high-passed hiss. Like the flow, the breath draw
        // enters only its own sample and the next, scaled by the voicing (and a finite NOISEV), so
        // it is drawn only where one of them is voiced, and always at the end of the stretch.
        const bool breath_skips = std::isfinite(T.NOISEV);
        for (int i = 0; i < len; ++i) {
            const double d = (flow[i] - r.prev_flow) * period[i] * 0.05 * avs[i];
            r.tilt = r.tilt + T.TILT * (d - r.tilt);
            r.prev_flow = flow[i];
            const bool heard = !breath_skips || avs[i] != 0 || i + 1 == len || avs[i + 1] != 0;
            const double br = heard ? gnoise_at(seeds[i], 8) : 0.0;
            const double breath = avs[i] * T.NOISEV * (br - r.prev_breath) * r.ns;
            r.prev_breath = br;
            src[i] = r.tilt + asps[i] + breath;
        }

        // Nasal zero and the cascade F1 to F5; frication bypasses the cascade, and its first
        // difference tilts it toward high frequencies.
        for (int i = 0; i < len; ++i) {
            double x = src[i];
            if (nzs[i] > kNasalOn) {
                const double z = antires_step(r.Z, x);
                x = nzs[i] * z * 0.8 + (1 - nzs[i]) * x;
            }
            for (Res& R : r.R) x = res_step(R, x);
            const double fr = afs[i] * res_step(r.RF, fric[i]) * 0.22 * T.FRICG * r.ns;
            out[done + i] = 0.4 * x + 0.2 * fr + (fr - r.prev_fr);
            r.prev_fr = fr;
        }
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

void render_skip(Renderer& r, const prosody::KeyList& kl, Noise& noise, int at) {
    const std::vector<prosody::Key>& keys = kl.keys;
    const std::size_t nkeys = keys.size();
    if (nkeys < 2 || at <= r.k) return;
    if (at > r.N) at = r.N;
    std::uint32_t seed = noise.s;
    std::uint32_t last_seed = seed;
    double inv_span = key_inverse_span(keys, r.j);
    double last_phase = r.phase;
    // The frication resonator may have no damping at all for long stretches, so it runs on its own
    // noise exactly as in rendering, but only from where its earlier state no longer counts.
    const int fric_from = std::max(r.k, fric_start(r, kl, at));
    if (fric_from > r.k) r.RF = Res{}, r.RFM = ResMemo{};
    for (; r.k < at; ++r.k) {
        const double t = static_cast<double>(r.k) * r.inv_SR;
        seek_key(keys, r.j, t, inv_span);
        const double w = key_weight(keys, r.j, t, inv_span);
        const prosody::Frame& a = keys[r.j].fr;
        const prosody::Frame& b = keys[r.j + 1].fr;
        pitch_step(r, t, lerp(a.f0k, b.f0k, w), seed);
        if (r.k >= fric_from) {
            if (r.k % kRefresh == 0) res_set(r.RF, r.RFM, lerp(a.ff, b.ff, w), lerp(a.bf, b.bf, w), r.tun.SR);
            res_step(r.RF, gnoise_at(seed, 12));
        }
        last_phase = r.phase;
        last_seed = seed;
        seed = lcg_advance(seed, 16);
    }
    // The sources of the previous sample as rendering computes them where they are heard; the
    // cascade, the nasal zero and the tilt start at rest (Renderer's zeros).
    r.prev_flow = glottal_flow(last_phase);
    r.prev_breath = gnoise_at(last_seed, 8);
    noise.s = seed;
}

int render_warmup(const Renderer& r, const prosody::KeyList& kl) {
    // Every recursive state decays at least as fast as e^-110 over the warm-up: the resonators by
    // their pole radius exp(-pi bw / SR) per sample, the tilt low-pass by |1 - TILT|. Five
    // resonators in a row stretch a decay by a factor of up to n^4 at n samples, still far below
    // the last bit of any state, so the warmed-up states come out the same to the bit.
    constexpr double kDecay = 110;
    const double TILT = r.tun.TILT;
    if (!(TILT >= 0 && TILT < 2)) return 0;
    double per_sample = HUGE_VAL;  // slowest decay, nepers per sample
    if (TILT != 0 && TILT != 1) per_sample = -std::log(std::fabs(1 - TILT));
    double bw_min = HUGE_VAL;  // the cascade's narrowest bandwidth (render_skip runs the frication)
    for (const prosody::Key& key : kl.keys)
        for (double bw : key.fr.bw) bw_min = std::fmin(bw_min, bw);
    if (!(bw_min > 0) || !std::isfinite(bw_min)) return 0;
    per_sample = std::fmin(per_sample, kPi * bw_min / r.tun.SR);
    const double w = std::ceil(kDecay / per_sample) + kRefresh;
    if (!(w < 0.25 * r.N)) return 0;
    return static_cast<int>(w);
}

int render_nasal_end(const Renderer& r, const prosody::KeyList& kl, int at) {
    const std::vector<prosody::Key>& keys = kl.keys;
    const double t = at * r.inv_SR;
    for (std::size_t j = keys.size(); j-- > 1;) {
        const prosody::Frame& a = keys[j - 1].fr;
        const prosody::Frame& b = keys[j].fr;
        if (keys[j - 1].t > t) continue;
        // NaN compares false both ways, so it counts as active.
        if (!(a.nz <= kNasalOn && b.nz <= kNasalOn)) {
            const double end = std::ceil(keys[j].t * r.tun.SR) + 1;
            return end < at ? static_cast<int>(end) : at;
        }
    }
    return -1;
}

bool render_states_match(const Renderer& a, const Renderer& b, double tol) {
    if (a.k != b.k || a.j != b.j || a.phase != b.phase) return false;
    const auto near = [tol](double x, double y) { return std::fabs(x - y) <= tol; };  // false for NaN
    bool ok = near(a.tilt, b.tilt) && near(a.prev_fr, b.prev_fr);
    for (int i = 0; i < 5; ++i) ok = ok && near(a.R[i].y1, b.R[i].y1) && near(a.R[i].y2, b.R[i].y2);
    ok = ok && near(a.RF.y1, b.RF.y1) && near(a.RF.y2, b.RF.y2) && near(a.Z.y1, b.Z.y1) && near(a.Z.y2, b.Z.y2);
    return ok;
}

std::optional<std::vector<double>> render_keys(const prosody::KeyList& kl, const config::Tuning& tun,
                                               const RenderCall& call, Noise& noise) {
    std::optional<Renderer> r = render_begin(kl, tun, call);
    if (!r) return std::nullopt;
    std::vector<double> out;
    try {
        out.resize(static_cast<std::size_t>(r->N));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    render_block(*r, kl, noise, out.data(), r->N);
    return out;
}

}  // namespace vorex::synth
