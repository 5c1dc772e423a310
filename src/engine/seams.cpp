// The seams of a split rendering: warm-up lengths from the decay of every filter, the end of the
// nasal zero's last active span, and the comparison of two renderers' states.
#include "engine/seams.hpp"

#include <cmath>
#include <vector>

namespace vorex::engine {

using synth::kNasalOn;
using synth::kRefresh;
using synth::Renderer;

constexpr double kPi = 3.14159265358979323846;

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

}  // namespace vorex::engine
