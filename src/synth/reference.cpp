// The formant renderer's rules, one sample after the other. Every step below names the rule it
// states; the numbers are those of the fast renderer (synth/renderer.cpp), which must agree.
#include "synth/reference.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "synth/glottal.hpp"
#include "synth/resonator.hpp"

namespace vorex::synth {
namespace {

constexpr double kPi = 3.14159265358979323846;

// One noise draw: four steps of the state, the top 24 bits of each as a fraction, summed, minus 2.
double draw(std::uint32_t& s) {
    double sum = 0;
    for (int k = 0; k < 4; ++k) {
        s = 1664525u * s + 1013904223u;
        sum += static_cast<double>(s >> 8) * (1.0 / 16777216.0);
    }
    return sum - 2.0;
}

double lerp(double a, double b, double w) { return a + w * (b - a); }

// A resonator at f (clamped to [50, 0.45 SR]) and bandwidth bw, keeping its state.
void resonator(Res& r, double f, double bw, double SR) {
    const double fc = std::fmin(0.45 * SR, std::fmax(50.0, f));
    r.k2 = -std::exp(-2 * kPi * bw / SR);
    r.k1 = 2 * std::exp(-kPi * bw / SR) * std::cos(2 * kPi * fc / SR);
    r.k0 = 1 - r.k1 - r.k2;
}

// The inverse of the resonator at f (not clamped) and bw: the nasal zero.
void antiresonator(Res& r, double f, double bw, double SR) {
    const double K2 = -std::exp(-2 * kPi * bw / SR);
    const double K1 = 2 * std::exp(-kPi * bw / SR) * std::cos(2 * kPi * f / SR);
    const double K0 = 1 - K1 - K2;
    r.k0 = 1 / K0;
    r.k1 = -K1 / K0;
    r.k2 = -K2 / K0;
}

// The pitch before jitter at time t of a rendering of length Tlen, under the key pitch factor f0k.
double pitch(const config::Tuning& T, const RenderCall& c, double Tlen, double t, double f0k) {
    if (c.sung == 0) {
        // Speech: declination over the whole length, then a rise over the last 20 % of a question
        // or a fall over the last 12 % of a statement.
        const double u = t / Tlen;
        const double base = c.f0 * f0k * (1 - T.F0DECL * u);
        if (c.question) {
            const double rise = (u - 0.8) / 0.2;
            return base * (1 + T.QRISE * (rise > 0 ? rise : 0));
        }
        const double fall = (u - 0.88) / 0.12;
        return base * (1 - T.FALL * (fall > 0 ? fall : 0));
    }
    // Sung: the note; vibrato starts 0.15 s in and reaches full depth 0.25 s later.
    if (c.vib == 0 || !(t > 0.15)) return c.fnote;
    const double d = t - 0.15;
    return c.fnote * (1 + (4 * d < 1 ? 4 * d : 1) * T.VIBD * std::sin(2 * kPi * T.VIBR * d));
}

// The filters and the sources' memory, all at rest at the start.
struct State {
    Res R[5];  // cascade F1 to F5
    Res RF;    // frication resonator
    Res Z;     // nasal zero
    double phase = 0, prev_flow = 0, tilt = 0, prev_breath = 0, prev_fr = 0;
};

}  // namespace

std::optional<std::vector<double>> render_reference(const prosody::KeyList& kl, const config::Tuning& T,
                                                    const RenderCall& call, Noise& noise) {
    const std::vector<prosody::Key>& keys = kl.keys;
    if (keys.size() < 2) return std::vector<double>{};
    double Tlen = keys.back().t;
    if (call.maxlen > 0) Tlen = std::fmin(call.maxlen, Tlen);
    const double n = Tlen * T.SR;
    if (!(n > -2147483649.0 && n < 2147483648.0)) return std::nullopt;
    const int N = static_cast<int>(n);
    const double SR = T.SR;
    const double ns = std::sqrt(SR / 22050);  // keeps the noise's loudness the same at every rate
    RenderCall c = call;
    c.question = call.sung == 0 && call.question != 0 ? 1 : 0;
    State st;
    std::size_t j = 0;
    std::vector<double> out;
    for (int k = 0; k < N; ++k) {
        // 1. The frame at time t: between the last key at or before t and the next, linearly.
        const double t = static_cast<double>(k) / SR;
        while (j + 1 < keys.size() - 1 && t >= keys[j + 1].t) ++j;
        const prosody::Frame& a = keys[j].fr;
        const prosody::Frame& b = keys[j + 1].fr;
        double w = 1;  // equal key times: the later key
        if (keys[j + 1].t > keys[j].t) w = std::fmin(1, std::fmax(0, (t - keys[j].t) / (keys[j + 1].t - keys[j].t)));
        // 2. Every 16 samples the filters are tuned to the frame; the nasal zero's bandwidth is 120 Hz.
        if (k % 16 == 0) {
            for (int i = 0; i < 5; ++i)
                resonator(st.R[i], lerp(a.f[i], b.f[i], w) * T.FSCALE, lerp(a.bw[i], b.bw[i], w), SR);
            resonator(st.RF, lerp(a.ff, b.ff, w), lerp(a.bf, b.bf, w), SR);
            antiresonator(st.Z, lerp(a.fz, b.fz, w), 120, SR);
        }
        const double av = lerp(a.av, b.av, w), ah = lerp(a.ah, b.ah, w);
        const double af = lerp(a.af, b.af, w), nz = lerp(a.nz, b.nz, w);
        // 3. The pitch with its jitter (the sample's first draw) moves the glottal phase.
        const double F = pitch(T, c, Tlen, t, lerp(a.f0k, b.f0k, w)) * (1 + T.JITTER * draw(noise.s));
        st.phase = st.phase + F / SR;
        if (st.phase >= 1) st.phase -= 1;
        // 4. The voiced source: the flow's derivative, scaled by the period (100 Hz for a pitch at or
        //    below zero) so the pulse keeps its size at any pitch, through the tilt low-pass.
        const double g = glottal_flow(st.phase);
        const double P = F > 0 ? SR / F : SR / 100;
        const double d = (g - st.prev_flow) * P * 0.05 * av;
        st.tilt = st.tilt + T.TILT * (d - st.tilt);
        st.prev_flow = g;
        // 5. Aspiration (second draw) and breath, the high-passed third draw riding on voicing.
        const double asp = ah * draw(noise.s) * 0.15 * ns;
        const double nb = draw(noise.s);
        const double breath = av * T.NOISEV * (nb - st.prev_breath) * ns;
        st.prev_breath = nb;
        // 6. The nasal zero mixed in by nz (bypassed at 0.01 and below), then the cascade.
        double x = st.tilt + asp + breath;
        if (nz > 0.01) x = nz * antires_step(st.Z, x) * 0.8 + (1 - nz) * x;
        for (Res& r : st.R) x = res_step(r, x);
        // 7. The frication branch (fourth draw through its resonator), added with its first
        //    difference, which tilts it toward high frequencies.
        const double fr = af * res_step(st.RF, draw(noise.s)) * 0.22 * T.FRICG * ns;
        out.push_back(0.4 * x + 0.2 * fr + (fr - st.prev_fr));
        st.prev_fr = fr;
    }
    return out;
}

}  // namespace vorex::synth
