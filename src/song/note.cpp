// Note rendering: drums and oscillators through the instrument renderers, sung notes through the
// formant voice (lyric -> segments -> plan fitted to the note -> render_keys at the note's pitch) or
// the letter voice (lyric -> letters sharing the note by class weights). Samples at SR, unscaled.
// A sung note is planned in sung mode and rendered with its channel's formant scale: both are
// arguments of that note's plan and render, the song's voice is never changed.
#include "song/note.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "prosody/planner.hpp"
#include "song/syllable.hpp"
#include "synth/instruments.hpp"
#include "synth/orquil.hpp"
#include "synth/renderer.hpp"
#include "synth/resonator.hpp"
#include "synth/sum.hpp"
#include "text/front.hpp"

namespace vorex::song {
namespace {

constexpr std::string_view kOscNames[] = {"square", "triangle", "saw", "sine", "hexagon", "noise", "noiseshort"};

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// max(1, rround(d * SR)): the length of a note in samples. The reader refuses notes whose count
// does not fit an int, so the rounding is in range here.
int note_samples(double d, double SR) {
    const auto n = synth::checked_rround(d * SR);
    return std::max(1, n.value_or(1));
}

// ---- Formant voice (VOREX) -------------------------------------------------------------------

// Plans the segments in sung mode with the vowel stretch given.
bool plan_sung(Song& s, double speed, double stretch) {
    const prosody::PlanInput in{s.voice.PH, s.voice.tuning, speed, prosody::PlanMode{1, stretch}};
    return prosody::plan(s.e.planner, s.e.segs, in);
}

// Fits the planned syllable into the note: compress when it is too long, else stretch its vowels.
// False when the planner refuses the segment list.
bool fit_plan(Song& s, double d) {
    const prosody::Planner& P = s.e.planner;
    const double target = std::max(d - 0.015, 0.06);  // leave 15 ms of release, never under 60 ms
    if (!plan_sung(s, 1.0, 1.0)) return false;
    const double T1 = P.T;
    if (T1 >= target) return plan_sung(s, T1 / target, 1.0);
    if (!plan_sung(s, 1.0, 3.0)) return false;
    const double T3 = P.T;
    const double g = (T3 - T1) * 0.5;  // growth of the length per unit of vowel stretch
    const double stretch = g > 0.000001 ? std::min(1 + (target - T1) / g, 14.0) : 1.0;
    return plan_sung(s, 1.0, stretch);
}

// The segments of a marked syllable as it sounds in its word ("ca[ra]"): the word by Spanish rules,
// cut to the syllable's vowels. False when the word does not split so.
bool word_syllable(Song& s, const SylMark& mk) {
    engine::Engine& e = s.e;
    const Messages quiet{};  // the counting parses trace nothing
    text::Segments part;
    text::parse(mk.before, engine::pauses(s.voice.tuning), e.front, part, quiet);
    const int first = mk.before.empty() ? 0 : count_vowels(s.voice.PH, part);
    text::parse(mk.syl, engine::pauses(s.voice.tuning), e.front, part, quiet);
    const int count = std::max(1, count_vowels(s.voice.PH, part));
    text::parse(mk.before + mk.syl + mk.after, engine::pauses(s.voice.tuning), e.front, e.segs, s.msgs);
    return keep_syllables(s.voice.PH, e.segs, first, count);
}

// Builds the segment list of the lyric: Spanish rules, or espeak-ng's IPA for other languages.
void lyric_segments(Song& s, const LangSplit& ls) {
    engine::Engine& e = s.e;
    const SylMark mk = split_mark(ls.lyric);
    if (starts_with(ls.code, "es")) {
        if (!mk.marked || !word_syllable(s, mk))
            text::parse(mk.syl, engine::pauses(s.voice.tuning), e.front, e.segs, s.msgs);
        return;
    }
    std::string ipa;
    if (ipa_lookup(s.lyrics, ls.code, mk.syl, ipa)) {
        ipa_to_seg(ipa, ls.code, s.voice, e.segs);
    } else {
        warn_vorex(s.lyrics, s.msgs, ls.code);
        text::parse(mk.syl, engine::pauses(s.voice.tuning), e.front, e.segs, s.msgs);
    }
}

// Renders the planned syllable at pitch p with formant scale fscale, normalised to peak 1; nothing
// when there is no sound.
std::optional<std::vector<double>> vorex_render(Song& s, const LangSplit& ls, double p, double d, double fscale) {
    lyric_segments(s, ls);
    text::Segments& seg = s.e.segs;
    while (!seg.empty() && seg.back().sym == ' ') seg.pop_back();
    if (seg.empty()) return std::nullopt;
    if (!fit_plan(s, d)) {
        say(s.msgs, MsgKind::warning, "aviso: la silaba '%s' no se puede planificar (silencio)\n", ls.lyric.c_str());
        return std::nullopt;
    }
    config::Tuning tu = s.voice.tuning;
    tu.FSCALE = fscale;
    synth::RenderCall call;
    call.f0 = p;
    call.sung = 1;
    call.fnote = p;
    call.maxlen = d + 0.02;
    call.vib = d > 0.35 ? 1 : 0;
    std::optional<std::vector<double>> out = synth::render_keys(s.e.planner.kl, tu, call, s.e.noise);
    if (!out) return std::nullopt;
    double peak = 0;
    for (double x : *out) peak = std::max(peak, std::fabs(x));
    if (peak > 1e-9)
        for (double& x : *out) x /= peak;
    return out;
}

// Linear fade-in and fade-out of at most 12 ms; the first and last samples become 0.
void fade(std::vector<double>& s, double SR) {
    const int m = static_cast<int>(s.size());
    const double cap = SR * 0.012;
    const int r = std::min(m / 3, cap >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(cap));
    for (int i = 0; i < r; ++i) {
        const double g = static_cast<double>(i) / static_cast<double>(r);
        s[static_cast<std::size_t>(i)] *= g;
        s[static_cast<std::size_t>(m - 1 - i)] *= g;
    }
}

std::vector<double> sing_vorex(Song& s, int trk, const LangSplit& ls, double f1, double vol, double d) {
    const config::Tuning& tu = s.voice.tuning;
    const std::string& name = s.st.tracks[static_cast<std::size_t>(trk)].name;
    const config::TrackFs* tfs = config::find_track_fs(s.voice.scales, name);
    const double fs = tfs ? tfs->fs : 1.0;
    const double p = f1 > 0 ? f1 : 220.0;  // a note without pitch is sung at 220 Hz
    std::optional<std::vector<double>> r = vorex_render(s, ls, p, d, tu.FSCALE * fs);
    std::vector<double> out(static_cast<std::size_t>(note_samples(d, tu.SR)), 0.0);
    if (!r) return out;
    fade(*r, tu.SR);
    const std::size_t n = std::min(out.size(), r->size());
    const double VOZG = tu.VOZG;
    for (std::size_t i = 0; i < n; ++i) out[i] = (*r)[i] * vol * VOZG;
    return out;
}

// ---- Letter voice (Orquil) -------------------------------------------------------------------

struct Voiced {
    char letter;
    double F1, F2, F3;  // Hz
};
// clang-format off
constexpr Voiced kVoiced[] = {
    {'a', 730, 1090, 2440}, {'e', 530, 1840, 2480}, {'i', 270, 2290, 3010}, {'o', 570, 840, 2410},
    {'u', 300, 870, 2240},  {'l', 360, 1800, 2600}, {'m', 250, 900, 2600},  {'n', 250, 1500, 2600},
    {'r', 400, 1500, 2600}, {'w', 320, 750, 2600},  {'y', 300, 2200, 2600},
};
// clang-format on
constexpr Voiced kVoicedOther = {0, 500, 1500, 2500};

// Voiced bursts of the stops d and g; b and any other stop use the last row.
constexpr Voiced kVoicedBurst[] = {{'d', 380, 1900, 2600}, {'g', 300, 1600, 2600}};
constexpr Voiced kVoicedBurstOther = {'b', 250, 800, 2600};

struct Noisy {
    char letter;
    double freq, bw;  // centre and bandwidth, Hz
};
constexpr Noisy kFric[] = {{'s', 4800, 1800}, {'f', 1200, 1600}, {'x', 1500, 1200}, {'h', 1500, 1200}};
constexpr Noisy kFricOther = {0, 1500, 1200};
constexpr Noisy kBurst[] = {{'k', 1900, 1200}, {'t', 3800, 1500}, {'p', 900, 800}};

constexpr double kClassWeight[] = {1.5, 1.0, 0.6, 0.25};  // vowel, sonorant, fricative, stop

template <class Row, std::size_t N>
const Row* find_row(const Row (&rows)[N], char c) {
    for (const Row& r : rows)
        if (r.letter == c) return &r;
    return nullptr;
}

// Writes one letter of len samples at out + pos; returns the samples it takes.
std::int64_t write_letter(char c, int cls, int len, bool first, bool last, double f1, double vol, double d, double SR,
                          double* out) {
    if (cls == 2) {
        const Noisy* n = find_row(kFric, c);
        if (!n) n = &kFricOther;
        synth::g_fric(n->freq, n->bw, vol, len, SR, out);
        return len;
    }
    if (cls == 3) {
        const int cl = std::max(1, static_cast<int>(len * 0.35));  // silent closure, then the burst
        const int b = std::max(1, len - cl);
        if (const Noisy* n = find_row(kBurst, c)) {
            synth::g_fric(n->freq, n->bw, vol, b, SR, out + cl);
        } else {
            const Voiced* v = find_row(kVoicedBurst, c);
            if (!v) v = &kVoicedBurstOther;
            synth::g_voiced(v->F1, v->F2, v->F3, f1, vol, b, 1, 1, b / SR, SR, out + cl);
        }
        return static_cast<std::int64_t>(cl) + b;
    }
    const Voiced* v = find_row(kVoiced, c);
    if (!v) v = &kVoicedOther;
    synth::g_voiced(v->F1, v->F2, v->F3, f1, vol, len, first ? 1 : 0, last ? 1 : 0, d, SR, out);
    return len;
}

// Samples a letter of len samples takes (a stop never fewer than its closure and burst).
std::int64_t letter_span(int cls, int len) {
    if (cls != 3) return len;
    const int cl = std::max(1, static_cast<int>(len * 0.35));
    return static_cast<std::int64_t>(cl) + std::max(1, len - cl);
}

std::vector<double> sing_orquil(Song& s, const LangSplit& ls, double f1, double vol, double d) {
    const double SR = s.voice.tuning.SR;
    std::string ipa;
    std::string letters;
    const std::string syl = split_mark(ls.lyric).syl;
    if (ipa_lookup(s.lyrics, ls.code, syl, ipa)) {
        letters = ipa_to_letters(ipa);
    } else {
        warn_orquil(s.lyrics, s.msgs);
        letters = es_letters(syl);
    }
    if (letters.empty()) letters = "a";
    const int w = note_samples(d, SR);
    const std::vector<int> lens = letter_lengths(letters, w);
    std::int64_t total = 0;
    for (std::size_t k = 0; k < letters.size(); ++k) total += letter_span(letter_class(letters[k]), lens[k]);
    std::vector<double> out(static_cast<std::size_t>(total), 0.0);
    std::int64_t pos = 0;
    for (std::size_t k = 0; k < letters.size(); ++k) {
        const char c = letters[k];
        pos += write_letter(c, letter_class(c), lens[k], k == 0, k + 1 == letters.size(), f1, vol, d, SR,
                            out.data() + pos);
    }
    out.resize(static_cast<std::size_t>(pos));
    return out;
}

// Renders an oscillator note or chord: the chord's notes are summed and divided by sqrt(k).
std::vector<double> render_chord(int code, const Note& note, double SR) {
    const std::size_t k = note.freqs.size();
    const unsigned wave = static_cast<unsigned>(code);
    if (k == 1) return synth::render_osc(wave, note.freqs[0], note.dur, note.vol, SR);
    std::vector<std::vector<double>> parts;
    for (double f : note.freqs) parts.push_back(synth::render_osc(wave, f, note.dur, note.vol, SR));
    const std::size_t n = parts.back().size();
    std::vector<double> out(n, 0.0);
    for (const auto& p : parts)
        for (std::size_t i = 0; i < n && i < p.size(); ++i) out[i] += p[i];
    const double div = std::sqrt(static_cast<double>(k));
    for (double& x : out) x /= div;
    return out;
}

// The drum's place in kDrumNames, -1 for a flag that names none.
int drum_index(std::string_view flag) {
    for (std::size_t i = 0; i < std::size(synth::kDrumNames); ++i)
        if (flag == synth::kDrumNames[i]) return static_cast<int>(i);
    return -1;
}

// An oscillator note or chord's cache key: drums take the kinds below 16, oscillators 16 on.
static_assert(std::size(synth::kDrumNames) < 16);
NoteKey chord_key(int code, const Note& note, double SR) {
    NoteKey key{16 + code, note.freqs};
    key.args.insert(key.args.end(), {note.vol, note.dur, SR});
    return key;
}

}  // namespace

int osc_code(std::string_view flag) {
    for (std::size_t i = 0; i < std::size(kOscNames); ++i)
        if (flag == kOscNames[i]) return static_cast<int>(i);
    return -1;
}

int letter_class(char c) {
    if (c == 0) return 0;
    const std::string_view classes[] = {"aeiou", "mnlryw", "sfxh", "ktpgdb"};
    for (int k = 0; k < 4; ++k)
        if (classes[k].find(c) != std::string_view::npos) return k;
    return 0;
}

std::vector<int> letter_lengths(std::string_view letters, int w) {
    // W by compensated (Neumaier) summation of the class weights.
    synth::PreciseSum acc;
    for (char c : letters) acc.add(kClassWeight[letter_class(c)]);
    const double W = acc.total();
    std::vector<int> lens;
    std::int64_t S = 0;
    for (char c : letters) {
        const int len = std::max(1, static_cast<int>(w * kClassWeight[letter_class(c)] / W));
        lens.push_back(len);
        S += len;
    }
    if (!lens.empty()) {
        const std::int64_t last = static_cast<std::int64_t>(w) + lens.back() - S;
        lens.back() = static_cast<int>(std::max<std::int64_t>(1, last));
    }
    return lens;
}

std::vector<double> sing_note(Song& s, int trk, double f1, double vol, double d, std::string_view flag) {
    const LangSplit ls = pick_lang(s.lyrics, flag);
    warn_code_word(s.lyrics, s.msgs, ls);
    ++s.st.sung;
    std::vector<double> out =
        s.voice.tuning.VOZM >= 0.5 ? sing_orquil(s, ls, f1, vol, d) : sing_vorex(s, trk, ls, f1, vol, d);
    cap_add(s.st, trk, static_cast<int>(out.size()), ls.code, split_mark(ls.lyric).syl);
    return out;
}

TrackFail render_note(Song& s, int trk, const Note& note, const std::string& path, int line,
                      std::string_view flag_raw) {
    const config::Tuning& tu = s.voice.tuning;
    const bool voz = starts_with(note.flag, "voz_");
    if (tu.SININT >= 0.5 && !voz) {  // voice only: keep the channel's timing
        return trk_put(s.st, trk, note_samples(note.dur, tu.SR), tu.SR);
    }
    const double f1 = note.freqs.empty() ? 0.0 : note.freqs[0];
    if (voz) {
        const TrackFail f = trk_put(s.st, trk, sing_note(s, trk, f1, note.vol, note.dur, note.flag), tu.SR);
        ++s.st.notes;
        return f;
    }
    const int drum = drum_index(note.flag);
    int code = 0;
    if (drum < 0) {
        code = osc_code(note.flag);
        if (code < 0) {
            say(s.msgs, MsgKind::warning, kMsgUnknownFlag, path.c_str(), line, std::string(flag_raw).c_str());
            code = 0;
        }
    }
    NoteKey key = drum >= 0 ? NoteKey{drum, {f1, note.vol, note.dur, tu.SR}} : chord_key(code, note, tu.SR);
    if (const std::vector<double>* kept = cache_find(s.notes, key)) {
        const TrackFail f = trk_put(s.st, trk, *kept, tu.SR);
        ++s.st.notes;
        return f;
    }
    std::vector<double> out =
        drum >= 0 ? synth::drum(note.flag, f1, note.vol, note.dur, tu.SR) : render_chord(code, note, tu.SR);
    const TrackFail f = trk_put(s.st, trk, out, tu.SR);
    ++s.st.notes;
    cache_keep(s.notes, std::move(key), std::move(out));
    return f;
}

}  // namespace vorex::song
