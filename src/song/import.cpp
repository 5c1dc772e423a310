// The .tonsel text of an imported score: a header of comments naming the source, its title and
// parts, the unit (a quarter note at the first tempo), then the sung channel and each part's
// channels. Every note starts on the sample its time rounds to at kImportRate: a duration is
// written as the difference of two such samples, in units printed with as few digits as still
// give back that exact count. Overlapping notes of a part go to extra channels.
#include "song/import.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>

#include "config/number.hpp"
#include "config/tuning.hpp"
#include "config/voice.hpp"
#include "song/tracks.hpp"
#include "synth/resonator.hpp"

namespace vorex::song {
namespace {

constexpr const char* kErrTooLong = "la canción importada pasa de 12 horas";
constexpr const char* kWarnDropped = "%d nota(s) superpuesta(s) omitida(s): no quedan canales libres";
constexpr const char* kSungName = "voz";
constexpr std::size_t kNameMax = 40;     // bytes of a channel name taken from the source
constexpr std::size_t kFlagRoom = 1000;  // bytes of a lyric that still fit a flag (1023 with "voz_xx_")

// General MIDI programs by family of eight, to the oscillator that sounds most like them.
struct Family {
    int first;              // first program of the family (0-based)
    std::string_view name;  // the family
    std::string_view wave;  // oscillator flag
};
// clang-format off
inline constexpr std::array<Family, 16> kFamilies = {{
    {0, "piano", "triangle"},        {8, "percusión cromática", "sine"},
    {16, "órgano", "square"},        {24, "guitarra", "saw"},
    {32, "bajo", "triangle"},        {40, "cuerdas", "saw"},
    {48, "conjunto", "saw"},         {56, "metales", "square"},
    {64, "lengüeta", "square"},      {72, "flauta", "sine"},
    {80, "solista sintético", "square"}, {88, "colchón sintético", "hexagon"},
    {96, "efectos sintéticos", "hexagon"}, {104, "étnicos", "triangle"},
    {112, "percusión", "sine"},      {120, "efectos de sonido", "noise"},
}};
// clang-format on

// General MIDI drum keys (channel 10) to the drum instruments; a key between rows or outside
// them takes the nearest row (the lower one on a tie).
struct DrumKey {
    int key;
    std::string_view flag;
};
// clang-format off
inline constexpr std::array<DrumKey, 47> kDrumKeys = {{
    {35, "kick"}, {36, "kick"}, {37, "snare"}, {38, "snare"}, {39, "clap"}, {40, "snare"},
    {41, "tom"}, {42, "hihat"}, {43, "tom"}, {44, "hihat"}, {45, "tom"}, {46, "hihat"},
    {47, "tom"}, {48, "tom"}, {49, "crash"}, {50, "tom"}, {51, "ride"}, {52, "crash"},
    {53, "ride"}, {54, "hihat"}, {55, "crash"}, {56, "ride"}, {57, "crash"}, {58, "snare"},
    {59, "ride"}, {60, "tom"}, {61, "tom"}, {62, "tom"}, {63, "tom"}, {64, "tom"},
    {65, "tom"}, {66, "tom"}, {67, "ride"}, {68, "ride"}, {69, "hihat"}, {70, "hihat"},
    {71, "ride"}, {72, "ride"}, {73, "hihat"}, {74, "hihat"}, {75, "clap"}, {76, "clap"},
    {77, "clap"}, {78, "tom"}, {79, "tom"}, {80, "ride"}, {81, "ride"},
}};
// clang-format on

// A name fit for a "def" line: no control bytes or '#', trimmed, at most kNameMax bytes (whole
// UTF-8 characters).
std::string channel_name(std::string_view raw) {
    std::string s;
    for (char c : raw) s.push_back(static_cast<unsigned char>(c) < 0x20 || c == '#' ? ' ' : c);
    std::string t(config::trim(s));
    if (t.size() > kNameMax) {
        std::size_t n = kNameMax;
        while (n > 0 && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) --n;
        t.resize(n);
        t = std::string(config::trim(t));
    }
    return t;
}

// Comment text: control bytes as spaces.
std::string comment_text(std::string_view raw) {
    std::string s;
    for (char c : raw) s.push_back(static_cast<unsigned char>(c) < 0x20 ? ' ' : c);
    return std::string(config::trim(s));
}

template <class... A>
std::string fmt(const char* f, A... a) {
    char buf[512];
    std::snprintf(buf, sizeof buf, f, a...);
    return buf;
}

// The unit count of n samples, with the fewest digits that read back (as the song reader reads
// and rounds it) to exactly n.
std::string units_text(std::int64_t n, double base) {
    std::string t;
    for (int prec = 1; prec <= 17; ++prec) {
        t = fmt("%.*g", prec, static_cast<double>(n) / (base * kImportRate));
        if (synth::rround(config::read_number(t) * base * kImportRate) == n) break;
    }
    return t;
}

// The writer's state: the text so far and the unit.
struct Out {
    std::string text;
    double base = 0.5;  // seconds of a unit, as the song reads it back
};

void line(Out& o, const std::string& s) {
    o.text += s;
    o.text += '\n';
}

std::int64_t sample_at(double t) { return synth::rround(t * kImportRate); }

// A rest up to sample s, then a note line of the flag from s to e.
void put_note(Out& o, std::int64_t& at, std::int64_t s, std::int64_t e, double hz, int vel, std::string_view flag) {
    if (s > at) line(o, "$" + units_text(s - at, o.base));
    const int v = static_cast<int>(std::lround(std::clamp(vel, 1, 127) * 255.0 / 127.0));
    const std::string pitch = hz > 0 ? fmt("%.2f", hz) : std::string("0");  // 0: the drum's own pitch
    line(o, pitch + fmt("hz-%dv-", v) + std::string(flag) + "-$" + units_text(e - s, o.base));
    at = e;
}

double key_hz(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

// Each syllabled sung note's lyric: the syllable alone for a one-syllable word, else the whole
// word with this syllable in brackets ("can[ción]"), so that it is sung as it sounds there.
std::vector<std::string> lyric_words(const std::vector<const ScoreNote*>& sung) {
    std::vector<std::string> out(sung.size());
    std::vector<std::size_t> word;  // indices in sung of the current word's syllables
    auto close = [&] {
        std::string all;
        for (std::size_t i : word) all += sung[i]->syl;
        for (std::size_t j = 0; j < word.size(); ++j) {
            if (word.size() == 1 || all.size() > kFlagRoom) {
                out[word[j]] = sung[word[j]]->syl;
                continue;
            }
            std::string w;
            for (std::size_t k = 0; k < word.size(); ++k)
                w += k == j ? "[" + sung[word[k]]->syl + "]" : sung[word[k]]->syl;
            out[word[j]] = w;
        }
        word.clear();
    };
    for (std::size_t i = 0; i < sung.size(); ++i) {
        const ScoreNote& n = *sung[i];
        if (n.syl.empty()) continue;  // a melisma note belongs to no word of its own
        if (n.pos == Syl::single || n.pos == Syl::begin) close();
        word.push_back(i);
        if (n.pos == Syl::single || n.pos == Syl::end) close();
    }
    close();
    return out;
}

// The text of the lyric line starting at sung[i], for a comment above it.
std::string lyric_line(const std::vector<const ScoreNote*>& sung, std::size_t i) {
    std::string t;
    for (std::size_t k = i; k < sung.size(); ++k) {
        if (k > i && sung[k]->line) break;
        if (sung[k]->syl.empty()) continue;
        if (!t.empty() && (sung[k]->pos == Syl::single || sung[k]->pos == Syl::begin)) t += ' ';
        t += sung[k]->syl;
    }
    return comment_text(t);
}

void sung_channel(Out& o, const Score& sc, const std::string& lang) {
    std::vector<const ScoreNote*> sung;
    for (const ScoreNote& n : sc.notes)
        if (n.sung) sung.push_back(&n);
    if (sung.empty()) return;
    std::stable_sort(sung.begin(), sung.end(), [](auto* a, auto* b) { return a->start < b->start; });
    const std::vector<std::string> words = lyric_words(sung);
    line(o, "");
    line(o, std::string("def ") + kSungName);
    std::int64_t at = 0;
    std::string last_syl;
    for (std::size_t i = 0; i < sung.size(); ++i) {
        const ScoreNote& n = *sung[i];
        const std::int64_t s = std::max(sample_at(n.start), at);
        std::int64_t e = sample_at(n.end);
        if (i + 1 < sung.size()) e = std::min(e, sample_at(sung[i + 1]->start));  // one voice
        if (e <= s) continue;
        if (n.line && !n.syl.empty()) line(o, "# " + lyric_line(sung, i));
        if (!n.syl.empty()) last_syl = n.syl;
        const std::string lyric = n.syl.empty() ? hold_vowel(last_syl) : words[i];
        put_note(o, at, s, e, key_hz(n.key), n.vel, "voz_" + lang + "_" + lyric);
    }
    line(o, "end");
}

// A part's notes spread over as few channels as hold them without overlap.
void part_channels(Out& o, const Score& sc, int p, std::set<std::string>& names, int& tracks, int& dropped) {
    std::vector<const ScoreNote*> ns;
    for (const ScoreNote& n : sc.notes)
        if (!n.sung && n.part == p) ns.push_back(&n);
    if (ns.empty()) return;
    std::stable_sort(ns.begin(), ns.end(),
                     [](auto* a, auto* b) { return a->start < b->start || (a->start == b->start && a->key < b->key); });
    const ScorePart& part = sc.parts[static_cast<std::size_t>(p)];
    std::string base = channel_name(part.name);
    if (base.empty()) base = fmt("pista %d", p + 1);
    std::string name = base;
    for (int k = 2; names.count(name) || name == kSungName; ++k) name = base + fmt(" (%d)", k);
    std::vector<std::int64_t> ends;  // per lane: the sample where its last note ends
    std::vector<std::string> lanes;  // per lane: its lines
    for (const ScoreNote* n : ns) {
        const std::int64_t s = sample_at(n->start), e = sample_at(n->end);
        if (e <= s) continue;
        std::size_t l = 0;
        while (l < ends.size() && ends[l] > s) ++l;
        if (l == ends.size()) {
            if (tracks >= kMaxTracks) {
                ++dropped;
                continue;
            }
            ++tracks;
            ends.push_back(0);
            lanes.emplace_back();
        }
        Out lane{std::move(lanes[l]), o.base};
        const std::string_view flag = part.drums ? drum_flag(n->key) : program_wave(part.program);
        put_note(lane, ends[l], s, e, part.drums ? 0.0 : key_hz(n->key), n->vel, flag);
        lanes[l] = std::move(lane.text);
    }
    for (std::size_t l = 0; l < lanes.size(); ++l) {
        const std::string lname = l == 0 ? name : name + fmt(" %zu", l + 1);
        names.insert(lname);
        line(o, "");
        line(o, "def " + lname);
        o.text += lanes[l];
        line(o, "end");
    }
}

void header(Out& o, const Score& sc, const std::string& base_text) {
    line(o, "# Canción importada por vorex de \"" + comment_text(sc.source) + "\" (" + sc.kind + ")");
    if (!sc.title.empty()) line(o, "# Título: " + comment_text(sc.title));
    for (const std::string& c : sc.comments) line(o, "# " + comment_text(c));
    line(o, "# Partes:");
    for (std::size_t p = 0; p < sc.parts.size(); ++p) {
        const ScorePart& part = sc.parts[p];
        const std::string what =
            part.drums ? std::string("batería (canal 10)")
                       : fmt("programa %d -> ", part.program + 1) + std::string(program_wave(part.program));
        line(o, fmt("#   %zu \"", p + 1) + comment_text(part.name) + fmt("\": %d notas, ", part.notes) + what);
    }
    line(o, "# Una unidad es una negra al primer tempo; cada nota empieza donde la pone el mapa de");
    line(o, "# tempos del original. Las notas superpuestas de una parte van en canales extra.");
    line(o, "#! base = " + base_text);
}

}  // namespace

std::string_view program_wave(int program) {
    const int p = std::clamp(program, 0, 127);
    return kFamilies[static_cast<std::size_t>(p / 8)].wave;
}

std::string_view drum_flag(int key) {
    const DrumKey* best = &kDrumKeys[0];
    for (const DrumKey& d : kDrumKeys)
        if (std::abs(d.key - key) < std::abs(best->key - key)) best = &d;
    return best->flag;
}

std::string hold_vowel(std::string_view syl) {
    if (const std::size_t last = syl.rfind('_'); last != std::string_view::npos && last + 1 < syl.size())
        syl.remove_prefix(last + 1);  // of an elision ("de_a"), the syllable sung last
    // Strong vowels first (a, e, o and the accented ones), else the last weak one (i, u, ü).
    // clang-format off
    constexpr std::array<std::string_view, 16> strong = {"a", "e", "o", "á", "é", "í", "ó", "ú",
                                                         "A", "E", "O", "Á", "É", "Í", "Ó", "Ú"};
    // clang-format on
    constexpr std::array<std::string_view, 6> weak = {"i", "u", "ü", "I", "U", "Ü"};
    for (std::size_t i = 0; i < syl.size(); ++i)
        for (std::string_view v : strong)
            if (syl.substr(i, v.size()) == v) return std::string(v);
    std::string last;
    for (std::size_t i = 0; i < syl.size(); ++i)
        for (std::string_view v : weak)
            if (syl.substr(i, v.size()) == v) last = v;
    return last.empty() ? std::string(syl) : last;
}

std::string to_utf8(std::string_view b) {
    std::size_t i = 0;
    bool valid = true;
    while (valid && i < b.size()) {
        const unsigned char c = static_cast<unsigned char>(b[i]);
        const std::size_t len = c < 0x80                          ? 1
                                : (c & 0xE0) == 0xC0 && c >= 0xC2 ? 2
                                : (c & 0xF0) == 0xE0              ? 3
                                : (c & 0xF8) == 0xF0 && c <= 0xF4 ? 4
                                                                  : 0;
        valid = len > 0 && i + len <= b.size();
        for (std::size_t k = 1; valid && k < len; ++k) valid = (static_cast<unsigned char>(b[i + k]) & 0xC0) == 0x80;
        i += std::max<std::size_t>(len, 1);
    }
    return valid ? std::string(b) : latin1_to_utf8(b);
}

std::string latin1_to_utf8(std::string_view b) {
    std::string out;
    for (char ch : b) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out.push_back(ch);
        } else {
            out.push_back(static_cast<char>(0xC0 | c >> 6));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string clean_syl(std::string_view raw) {
    constexpr std::array<std::string_view, 8> marks = {"¿", "¡", "«", "»", "“", "”", "‘", "…"};
    std::string out;
    for (std::size_t i = 0; i < raw.size();) {
        const unsigned char c = static_cast<unsigned char>(raw[i]);
        if (c < 0x80) {
            if (std::isalnum(c) || c == '\'') out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        const auto m =
            std::find_if(marks.begin(), marks.end(), [&](std::string_view v) { return raw.substr(i, v.size()) == v; });
        if (m != marks.end()) {
            i += m->size();
            continue;
        }
        out.push_back(static_cast<char>(c));
        ++i;
    }
    return out;
}

std::optional<std::string> write_tonsel(const Score& sc, const ImportOptions& opt, std::vector<std::string>& warnings,
                                        std::string& error) {
    double last = 0;
    for (const ScoreNote& n : sc.notes) last = std::max(last, n.end);
    if (!(last <= config::kMaxSeconds)) {
        error = kErrTooLong;
        return std::nullopt;
    }
    // The unit: a quarter at the first tempo, to the microsecond, as the reader reads it back.
    const std::string base_text = fmt("%.6g", std::max(sc.quarter, 1e-6));
    Out o{{}, config::read_number(base_text)};
    header(o, sc, base_text);
    sung_channel(o, sc, opt.language);
    std::set<std::string> names;
    int tracks = 0, dropped = 0;
    for (const ScoreNote& n : sc.notes) tracks += n.sung ? 1 : 0;
    tracks = tracks > 0 ? 1 : 0;
    for (int p = 0; p < static_cast<int>(sc.parts.size()); ++p) part_channels(o, sc, p, names, tracks, dropped);
    if (dropped > 0) warnings.push_back(fmt(kWarnDropped, dropped));
    return o.text;
}

}  // namespace vorex::song
