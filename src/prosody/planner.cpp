// The planner: walks a segment list with the phoneme table and the tuning values and appends the
// utterance's key frames (times in seconds, formants and bandwidths in Hz, amplitudes linear).
// Writes the Planner it is given (key list, cur, T, segT); reads the phoneme table, the tuning
// values and the sung-mode settings SUNG and VSTRETCH of its PlanInput.
#include "prosody/planner.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>


namespace vorex::prosody {

namespace {

using config::lookup;
using config::Phoneme;
using config::PhonemeTable;
using text::Segment;
using Segs = std::vector<Segment>;

// The frame every run starts from: silence with neutral formants.
constexpr Frame kInitialFrame{{500, 1500, 2500, 3400, 3900}, {60, 90, 150, 250, 300}, 0, 0, 0, 4000, 2000, 0, 1000, 1};

constexpr double kConsonantPitch = 0.97;  // f0k of every consonant key
constexpr double kPauseFade = 0.012;      // s after the pause starts, not scaled by speed
constexpr double kDefaultPause = 0.02;    // s, a pause with no positive length
constexpr double kLongPause = 0.1;        // s, a vowel before a longer pause is lengthened
constexpr double kClosingKey1 = 0.05;     // s after the last segment, not scaled by speed
constexpr double kClosingKey2 = 0.08;

struct Formants {
    double f1 = 500, f2 = 1500, f3 = 2500;  // Hz; the neutral values when no vowel follows
};

// What every step of one plan reads, and the key list it writes.
struct Ctx {
    KeyList& kl;
    const PhonemeTable& PH;
    const config::Tuning& tu;
    PlanMode mode;
};

// Everything one phoneme segment's realisation reads.
struct Seg {
    Ctx& ctx;  // the plan this segment is part of
    const Segs& seg;
    std::size_t at;      // index of the segment
    const Phoneme& row;  // its row in PH
    double speed;
    double dur;    // duration, s
    double pitch;  // pitch factor of vowels and glides
};

bool is_pause(const Segment& s) { return s.sym == ' '; }

Formants next_vowel(const PhonemeTable& PH, const Segs& seg, std::size_t i) {
    for (; i < seg.size(); ++i) {
        if (is_pause(seg[i])) break;
        const Phoneme* r = lookup(PH, seg[i].sym);
        if (r != nullptr && (r->cls == 'V' || r->cls == 'G')) return {r->f1, r->f2, r->f3};
    }
    return {};
}

// The shorter of a fraction of the duration and a fixed time, compared in single precision.
double transition(double a, double b) {
    return static_cast<double>(std::min(static_cast<float>(a), static_cast<float>(b)));
}

// Trill strokes: TRN rounded half up, truncated toward zero. False when TRN + 0.5 is NaN,
// infinite or outside the int range (no stroke count can be made of it).
bool trill_strokes(const config::Tuning& tu, int& n) {
    const double x = tu.TRN + 0.5;
    if (!(x > static_cast<double>(INT_MIN) - 1.0 && x < static_cast<double>(INT_MAX) + 1.0)) return false;
    n = static_cast<int>(x);
    return true;
}

// Keys one segment appends, by class; false when the trill's stroke count is unusable.
bool keys_of(const Ctx& ctx, const Segment& s, std::size_t& count) {
    count = 0;
    if (is_pause(s)) {
        count = 2;
        return true;
    }
    const Phoneme* r = lookup(ctx.PH, s.sym);
    if (r == nullptr) return true;
    switch (r->cls) {
    case 'T': count = 3; return true;
    case 'R': {
        int n = 0;
        if (!trill_strokes(ctx.tu, n)) return false;
        count = n > 0 ? 3 * static_cast<std::size_t>(n) : 0;
        return true;
    }
    case 'S':
    case 'C': count = r->voiced ? 5 : 6; return true;
    default: count = 2; return true;
    }
}

// True when the whole run fits in kMaxKeys keys: the opening key (and the one at LEAD), every
// segment's keys and the two closing keys; total receives that count.
bool plan_fits(const Ctx& ctx, const Segs& seg, std::size_t& total) {
    total = ctx.kl.keys.size() + (ctx.tu.LEAD > 0 ? 2 : 1) + 2;
    for (const Segment& s : seg) {
        std::size_t n = 0;
        if (!keys_of(ctx, s, n) || n > kMaxKeys - total) return false;
        total += n;
    }
    return true;
}

// Duration d of phoneme segment i (row r); sets the pitch factor pf of vowels and glides.
double duration(const Ctx& ctx, const Segs& seg, std::size_t i, const Phoneme& r, double speed, double& pf) {
    const config::Tuning& tu = ctx.tu;
    double d = r.dur / speed;
    pf = tu.UNSF;
    if (r.cls != 'V' && r.cls != 'G') return d * tu.CDUR;
    d = d * tu.VDUR;
    if (r.cls == 'G') {
        d = d * tu.GLD;
    } else if (ctx.mode.SUNG != 0 && seg[i].no_stretch == 0) {
        d = d * ctx.mode.VSTRETCH;
    }
    if (seg[i].stressed != 0) {
        d = d * tu.STRESSD;
        pf = tu.ACCF;
    } else if (seg[i].word_end != 0) {
        d = d * 1.1;  // word-final lengthening
    }
    if (i + 1 < seg.size() && is_pause(seg[i + 1]) && seg[i + 1].pause_len > kLongPause) d = d * 1.25;
    return d;
}

void set_formants(Frame& fr, double f1, double f2, double f3) {
    fr.f[0] = f1;
    fr.f[1] = f2;
    fr.f[2] = f3;
}

void set_bandwidths(Frame& fr, double b1, double b2, double b3) {
    fr.bw[0] = b1;
    fr.bw[1] = b2;
    fr.bw[2] = b3;
}

// The class frame at t + tr and at t + d - tr; then t advances by d.
void two_keys(KeyList& kl, const Frame& fr, double& t, double d, double tr) {
    key(kl, t + tr, fr);
    key(kl, t + d - tr, fr);
    t = t + d;
}

// Neighbour j of a vowel, when it exists, is no pause and has a row.
const Phoneme* neighbour(const PhonemeTable& PH, const Segs& seg, std::size_t j) {
    if (j >= seg.size() || is_pause(seg[j])) return nullptr;
    return lookup(PH, seg[j].sym);
}

void plan_vowel(const Seg& s, Frame& fr, double& t) {
    const config::Tuning& tu = s.ctx.tu;
    const double tr = transition(0.4 * s.dur, tu.T_TR / s.speed);
    set_formants(fr, s.row.f1, s.row.f2, s.row.f3);
    set_bandwidths(fr, 60, 90, 150);
    fr.av = 1.0;
    fr.ah = 0.01;
    fr.af = 0;
    fr.nz = 0;
    fr.f0k = s.pitch;
    if (tu.NVN > 0) {
        // A following nasal wins over a preceding one.
        const Phoneme* q = neighbour(s.ctx.PH, s.seg, s.at + 1);
        const Phoneme* p = s.at > 0 ? neighbour(s.ctx.PH, s.seg, s.at - 1) : nullptr;
        const Phoneme* n = (q != nullptr && q->cls == 'N') ? q : (p != nullptr && p->cls == 'N') ? p : nullptr;
        if (n != nullptr) {
            fr.nz = tu.NVN;
            fr.fz = n->fz;
            fr.bw[0] = 90;
        }
    }
    two_keys(s.ctx.kl, fr, t, s.dur, tr);
}

void plan_glide(const Seg& s, Frame& fr, double& t) {
    const config::Tuning& tu = s.ctx.tu;
    const double tr = transition(0.4 * s.dur, tu.T_TR / s.speed);
    set_formants(fr, s.row.f1, s.row.f2, s.row.f3);
    set_bandwidths(fr, 80, 90, 150);
    fr.av = tu.GLAV;
    fr.ah = 0.01;
    fr.af = 0;
    fr.nz = 0;
    fr.f0k = s.pitch;
    two_keys(s.ctx.kl, fr, t, s.dur, tr);
}

void plan_approximant(const Seg& s, Frame& fr, double& t) {
    const double tr = transition(0.3 * s.dur, 0.015 / s.speed);
    const Formants v = next_vowel(s.ctx.PH, s.seg, s.at + 1);
    // The velar approximant leans halfway toward the next vowel's F2.
    const double f2 = s.row.sym == 'G' ? 0.5 * v.f2 + 0.5 * s.row.f2 : s.row.f2;
    set_formants(fr, s.row.f1, f2, s.row.f3);
    set_bandwidths(fr, 100, 150, 200);
    fr.av = s.ctx.tu.APXAV;
    fr.af = 0.5 * s.row.af;
    fr.ff = s.row.ff;
    fr.bf = s.row.bf;
    fr.nz = 0;
    fr.f0k = kConsonantPitch;
    two_keys(s.ctx.kl, fr, t, s.dur, tr);
}

void plan_fricative(const Seg& s, Frame& fr, double& t) {
    const double tr = transition(0.25 * s.dur, 0.02 / s.speed);
    const Formants v = next_vowel(s.ctx.PH, s.seg, s.at + 1);
    const char c = s.row.sym;
    // f, s, θ and x take the colour of the next vowel.
    if (c == 'f' || c == 's' || c == 'c' || c == 'x') {
        set_formants(fr, 0.8 * v.f1, v.f2, v.f3);
    } else {
        set_formants(fr, s.row.f1, s.row.f2, s.row.f3);
    }
    set_bandwidths(fr, 60, 90, 150);
    fr.av = s.row.voiced ? 0.35 : 0;
    fr.af = 0.5 * s.row.af;
    fr.bf = s.row.bf;
    fr.nz = 0;
    fr.f0k = kConsonantPitch;
    if (c == 'x') {
        fr.ff = std::fmin(std::fmax(v.f2 + 600, 2200.0), 3200.0);  // the velar noise follows the vowel
        fr.ah = 0.12;
    } else {
        fr.ff = s.row.ff;
        fr.ah = 0;
    }
    two_keys(s.ctx.kl, fr, t, s.dur, tr);
}

// One target of a steady consonant: a tuning value (or 1) times a constant or a formant of the
// class's base (the next vowel's formants, or the phoneme's own).
struct Term {
    double config::Tuning::*knob = nullptr;  // nullptr: 1
    double value = 1;                        // the constant, when formant is 0
    int formant = 0;                         // 1 to 3: F1 to F3 of the base instead of value
};
constexpr Term k(double v) { return {nullptr, v, 0}; }
constexpr Term tun(double config::Tuning::*knob) { return {knob, 1, 0}; }
constexpr Term fm(int i, double config::Tuning::*knob = nullptr) { return {knob, 1, i}; }

// A consonant held as one frame between two keys: the aspirate, the lateral and the nasal.
struct SteadyRecipe {
    char cls;         // the phoneme class
    double tr;        // longest transition at speed 1, s (at most 0.3 of the duration)
    bool vowel_base;  // the base is the next vowel's formants, else the phoneme's
    Term freq[3];     // F1 to F3, Hz
    Term bw[3];       // their bandwidths, Hz
    Term av, ah, nz;  // voicing, aspiration and antiresonance amplitudes
    bool zero;        // the antiresonance frequency is the phoneme's
};
using Tu = config::Tuning;
// clang-format off
inline constexpr SteadyRecipe STEADY[] = {
    {'H', 0.012, true, {fm(1), fm(2), fm(3)}, {k(120), k(150), k(200)}, k(0), tun(&Tu::HAMP), k(0), false},
    {'L', 0.02, false, {fm(1, &Tu::LF1), fm(2, &Tu::LF2S), fm(3)}, {tun(&Tu::LB1), k(120), k(200)}, tun(&Tu::LAV), k(0), k(0), false},
    {'N', 0.02, false, {tun(&Tu::NF1), fm(2, &Tu::NF2S), fm(3)}, {tun(&Tu::NASB1), tun(&Tu::NB2), tun(&Tu::NB3)}, tun(&Tu::NASAV), k(0), tun(&Tu::NZA), true},
};
// clang-format on

const SteadyRecipe* steady_recipe(char cls) {
    for (const SteadyRecipe& r : STEADY)
        if (r.cls == cls) return &r;
    return nullptr;
}

double term(const Term& tm, const config::Tuning& tu, const Formants& base) {
    const double v = tm.formant == 1 ? base.f1 : tm.formant == 2 ? base.f2 : tm.formant == 3 ? base.f3 : tm.value;
    return tm.knob == nullptr ? v : tu.*tm.knob * v;
}

void plan_steady(const Seg& s, const SteadyRecipe& rc, Frame& fr, double& t) {
    const config::Tuning& tu = s.ctx.tu;
    const double tr = transition(0.3 * s.dur, rc.tr / s.speed);
    const Formants base =
        rc.vowel_base ? next_vowel(s.ctx.PH, s.seg, s.at + 1) : Formants{s.row.f1, s.row.f2, s.row.f3};
    set_formants(fr, term(rc.freq[0], tu, base), term(rc.freq[1], tu, base), term(rc.freq[2], tu, base));
    set_bandwidths(fr, term(rc.bw[0], tu, base), term(rc.bw[1], tu, base), term(rc.bw[2], tu, base));
    fr.av = term(rc.av, tu, base);
    fr.ah = term(rc.ah, tu, base);
    fr.af = 0;
    fr.nz = term(rc.nz, tu, base);
    if (rc.zero) fr.fz = s.row.fz;
    fr.f0k = kConsonantPitch;
    two_keys(s.ctx.kl, fr, t, s.dur, tr);
}

void plan_tap(const Seg& s, Frame& fr, double& t) {
    const double d = s.dur * s.ctx.tu.TAPD;
    set_formants(fr, 400, 1400, 2400);
    fr.av = s.ctx.tu.TAPAV;
    fr.af = 0;
    fr.nz = 0;
    key(s.ctx.kl, t + 0.2 * d, fr);
    key(s.ctx.kl, t + 0.8 * d, fr);
    t = t + d;
    Frame release = fr;
    release.av = 0.85;
    key(s.ctx.kl, t, release);
}

// n strokes (the count was checked by plan_fits); none when n is 0 or less.
void plan_trill(const Seg& s, Frame& fr, double& t) {
    set_formants(fr, 400, 1400, 2400);
    fr.af = 0;
    fr.nz = 0;
    int n = 0;
    if (!trill_strokes(s.ctx.tu, n) || n <= 0) return;
    const double st = s.dur * s.ctx.tu.TRD / n;  // one stroke, s
    for (int k = 0; k < n; ++k) {
        fr.av = 0.85;
        key(s.ctx.kl, t + 0.15 * st, fr);
        fr.av = s.ctx.tu.TRF;
        key(s.ctx.kl, t + 0.5 * st, fr);
        fr.av = 0.85;
        key(s.ctx.kl, t + 0.9 * st, fr);
        t = t + st;
    }
}

enum class Place { Velar, Alveolar, Labial };

Place place_of(char c) {
    if (c == 'g' || c == 'k') return Place::Velar;
    if (c == 'd' || c == 't') return Place::Alveolar;
    return Place::Labial;
}

// F2 at the closure, from the next vowel's F2 by the locus equation L + k (vF2 - L) of the place
// (velar L 1700, k 0.55; alveolar L 1800, k 0.45; labial L 900, k 0.4). It is computed in the
// expanded form c + k vF2: both forms agree on every vowel of the table, but not on every F2 a
// voice file can set (vF2 = 1 gives 990.45000000000005 here, 990.44999999999993 the other way),
// and the expanded form is the one whose bytes the output must keep.
double locus(Place pl, double vf2) {
    switch (pl) {
    case Place::Velar: return vf2 > 1700 ? 2000 : 765 + 0.55 * vf2;
    case Place::Alveolar: return 990 + 0.45 * vf2;
    default: return 540 + 0.4 * vf2;
    }
}

// Voice onset time of a voiceless stop before scaling, s.
double vot_base(char c) {
    switch (c) {
    case 'p': return 0.012;
    case 't': return 0.018;
    case 'k': return 0.026;
    default: return 0.022;
    }
}

// Stops and affricates: closure, burst, then voice onset (voiced) or aspiration (voiceless).
void plan_stop(const Seg& s, Frame& fr, double& t) {
    const config::Tuning& tu = s.ctx.tu;
    const Phoneme& r = s.row;
    const bool affricate = r.cls == 'C';
    // 1-2. Next vowel, locus and closure F3.
    const Formants v = next_vowel(s.ctx.PH, s.seg, s.at + 1);
    const Place pl = place_of(r.sym);
    const double loc = locus(pl, v.f2);
    const double f3 = pl == Place::Velar ? std::fmin(v.f3, 2500.0) : r.f3;
    // 3. Closure frame, with a voice bar when voiced.
    set_formants(fr, r.f1, loc, f3);
    set_bandwidths(fr, 100, 150, 200);
    fr.av = r.voiced ? 0.25 : 0;
    fr.ah = 0;
    fr.af = 0;
    fr.nz = 0;
    fr.f0k = kConsonantPitch;
    // 4-5. Closure.
    const double c = r.voiced ? tu.CLOS * 0.05 / s.speed : tu.CLOS * 0.06 / s.speed;
    key(s.ctx.kl, t + 0.012 / s.speed, fr);
    const double tc = t + c;
    key(s.ctx.kl, tc, fr);
    // 6. Burst.
    double a = r.af * tu.BURST;
    fr.ff = r.ff;
    fr.bf = r.bf;
    if (pl == Place::Velar) {
        fr.ff = std::fmin(std::fmax(v.f2, 1000.0), 2700.0);
        fr.bf = 700;
        a = 1.6 * a;
    }
    const double b = affricate ? 0.09 / s.speed : pl == Place::Velar ? 0.014 / s.speed : 0.009 / s.speed;
    fr.av = r.voiced ? 0.35 : 0;
    if (affricate) set_formants(fr, 300, 2000, 2800);
    // 7-8. Burst onset half a millisecond after the release (not scaled by speed), then its decay.
    fr.af = a;
    key(s.ctx.kl, tc + 0.0005, fr);
    const double tb = tc + b;
    fr.af = affricate ? 0.85 * a : 0.25 * a;
    key(s.ctx.kl, tb, fr);
    if (r.voiced) {
        // 9. Voicing resumes 4 ms after the burst (not scaled by speed).
        fr.av = 0.7;
        fr.af = 0;
        t = tb + 0.004;
        key(s.ctx.kl, t, fr);
        return;
    }
    // 10. Aspiration over the voice onset time, then the vowel's onset.
    const double vot = vot_base(r.sym) * tu.VOTS / s.speed;
    fr.af = 0;
    fr.av = 0;
    fr.ah = tu.ASP;
    fr.bw[0] = 150;
    key(s.ctx.kl, tb + 0.5 * vot, fr);
    fr.av = 0.9;
    fr.ah = 0.05;
    fr.bw[0] = 90;
    fr.f[0] = std::fmin(v.f1, 600.0);
    fr.f[1] = 0.5 * v.f2 + 0.5 * loc;
    fr.f[2] = v.f3;
    t = tb + vot;
    key(s.ctx.kl, t, fr);
}

void realise(const Seg& s, Frame& fr, double& t) {
    switch (s.row.cls) {
    case 'V': plan_vowel(s, fr, t); break;
    case 'G': plan_glide(s, fr, t); break;
    case 'A': plan_approximant(s, fr, t); break;
    case 'F': plan_fricative(s, fr, t); break;
    case 'H':
    case 'L':
    case 'N': plan_steady(s, *steady_recipe(s.row.cls), fr, t); break;
    case 'T': plan_tap(s, fr, t); break;
    case 'R': plan_trill(s, fr, t); break;
    case 'S':
    case 'C': plan_stop(s, fr, t); break;
    default: break;  // no other class letter exists in PH
    }
}

// A pause: fade out over 12 ms, then hold silence for its length.
void plan_pause(Planner& p, const Segment& sg, double speed, double& t) {
    Frame fr = p.cur;
    fr.av = 0;
    fr.ah = 0;
    fr.af = 0;
    fr.nz = 0;
    key(p.kl, t + kPauseFade, fr);
    const double len = sg.pause_len > 0 ? sg.pause_len : kDefaultPause;
    t = t + len / speed;
    p.T = t;
    key(p.kl, t, fr);
    p.cur = fr;
}

}  // namespace

bool plan(Planner& p, const Segs& seg, const PlanInput& in) {
    Ctx ctx{p.kl, in.PH, in.tu, in.mode};
    const double speed = in.speed;
    p.segT.assign(seg.size(), 0.0);
    p.cur = kInitialFrame;
    p.T = 0;
    p.kl.keys.clear();
    std::size_t total = 0;
    if (!plan_fits(ctx, seg, total)) return false;  // nothing planned: empty key list, T = 0
    keys_reserve(p.kl, total);
    key(p.kl, 0, p.cur);
    double t = 0;
    if (in.tu.LEAD > 0) {
        t = in.tu.LEAD;
        p.T = t;
        key(p.kl, t, p.cur);
    }
    for (std::size_t i = 0; i < seg.size(); ++i) {
        p.segT[i] = t;
        if (is_pause(seg[i])) {
            plan_pause(p, seg[i], speed, t);
            continue;
        }
        const Phoneme* r = lookup(in.PH, seg[i].sym);
        if (r == nullptr) continue;  // unknown symbols take no time and leave no keys
        double pf = 0;
        const double d = duration(ctx, seg, i, *r, speed, pf);
        Frame fr = p.cur;
        realise(Seg{ctx, seg, i, *r, speed, d, pf}, fr, t);
        p.T = t;
        p.cur = fr;
    }
    // Closing silence, at fixed offsets not scaled by speed; T keeps the last segment's end.
    Frame end = p.cur;
    end.av = 0;
    end.ah = 0;
    end.af = 0;
    key(p.kl, t + kClosingKey1, end);
    key(p.kl, t + kClosingKey2, end);
    return true;
}

void vowel_target(const PhonemeTable& PH, const Segs& seg, int i, double& f1, double& f2, double& f3) {
    const Formants v = i < 0 ? Formants{} : next_vowel(PH, seg, static_cast<std::size_t>(i));
    f1 = v.f1;
    f2 = v.f2;
    f3 = v.f3;
}

}  // namespace vorex::prosody
