// The song file reader: a first pass applies the "#!" directives (tuning values, channel formant
// scales), a second pass opens channels and renders rests and notes into their tracks, then the
// mixdown writes the outputs. Durations are units of RBASE seconds, counts in samples at SR.
// Works on a Song: its voice takes the directives (cfg layer, channel scales) and the rate.
#include "song/reader.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "config/number.hpp"
#include "config/tuning.hpp"
#include "config/voice.hpp"
#include "song/mixdown.hpp"
#include "song/note.hpp"
#include "song/song.hpp"
#include "synth/resonator.hpp"

namespace vorex::song {
namespace {

constexpr const char* kMsgNoSep = "%s:%d: directiva sin '=' (se ignora)\n";
constexpr const char* kMsgChannelProp = "%s:%d: propiedad de canal desconocida '%s.%s' (se ignora)\n";
constexpr const char* kMsgUnknownDirective = "%s:%d: directiva desconocida '%s' (se ignora)\n";
constexpr const char* kMsgOutside = "%s:%d: nota fuera de 'def' (se ignora)\n";
constexpr const char* kMsgSyntax = "%s:%d: sintaxis no reconocida: %s\n";
constexpr const char* kMsgRange = "%s:%d: duración fuera de rango (se ignora)\n";
// Lines that are read as they are, with a word on what was read.
constexpr const char* kMsgVolume = "%s:%d: volumen %g fuera de 0..255 (uso %g)\n";
constexpr const char* kMsgNegativeFreq = "%s:%d: frecuencia negativa: %g\n";
constexpr const char* kMsgLengthText = "%s:%d: duración no numérica '$%.*s' (uso 0)\n";
constexpr const char* kMsgChord = "%s:%d: acorde de más de 8 frecuencias (uso las 8 primeras)\n";
constexpr const char* kMsgDefNoName = "%s:%d: 'def' sin nombre (se ignora)\n";
constexpr const char* kMsgNoMemory = "tonsel: memoria insuficiente\n";
constexpr const char* kMsgTooLong = "tonsel: un canal pasa de 12 horas de audio\n";

constexpr std::size_t kFreqTextMax = 250;  // bytes of a note line read for its frequencies
constexpr std::size_t kMaxChord = 8;
constexpr std::size_t kFlagMax = 1023;

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// One line of any length without its line feed; the text ends at a NUL byte. False at the end.
bool read_line(std::FILE* f, std::string& line) {
    line.clear();
    int c;
    bool any = false;
    while ((c = std::getc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        line.push_back(static_cast<char>(c));
    }
    const std::size_t nul = line.find('\0');
    if (nul != std::string::npos) line.resize(nul);
    return any;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// ---- First pass: directives -----------------------------------------------------------------

// Applies one "#!" line; true when a tuning value was stored.
bool directive(Song& s, std::string_view body, const std::string& path, int ln) {
    const Messages& msgs = s.e.msgs;
    std::size_t sep = body.find('=');
    if (sep == std::string_view::npos) sep = body.find(':');
    if (sep == std::string_view::npos) {
        say(msgs, MsgKind::warning, kMsgNoSep, path.c_str(), ln);
        return false;
    }
    const std::string key = ascii_lower(config::trim(body.substr(0, sep)));
    std::string value(config::trim(body.substr(sep + 1)));
    std::replace(value.begin(), value.end(), ',', '.');  // decimal comma
    const double v = config::read_number(value);
    const std::size_t dot = key.find('.');
    if (dot != std::string::npos) {
        const std::string channel = key.substr(0, dot), prop = key.substr(dot + 1);
        if (prop == "formantes" || prop == "fscale")
            config::set_track_fs(s.voice.scales, channel, v, 0);
        else
            say(msgs, MsgKind::warning, kMsgChannelProp, path.c_str(), ln, channel.c_str(), prop.c_str());
        return false;
    }
    const config::Param* p = config::find_param(key);
    if (!p) {
        say(msgs, MsgKind::warning, kMsgUnknownDirective, path.c_str(), ln, key.c_str());
        return false;
    }
    // Environment, then voice file or an earlier directive, then this one.
    config::Settings& set = s.voice.settings;
    if (set.env[config::param_index(*p)] || config::has_cfg(set.registry, p->tname)) return false;
    config::set_cfg(set.registry, p->tname, v);
    return true;
}

// False after a message when the directives set a sample rate that cannot be used.
bool directives_pass(Song& s, std::FILE* f, const std::string& path) {
    std::string line;
    int ln = 0;
    bool stored = false;
    while (read_line(f, line)) {
        ++ln;
        const std::string_view t = config::trim(line);
        if (starts_with(t, "#!") && directive(s, t.substr(2), path, ln)) stored = true;
    }
    if (!stored) return true;
    config::resolve(s.voice);
    return config::set_rate(s.voice.tuning, config::kSongRate, s.e.msgs);
}

// ---- Second pass: channels, rests and notes ------------------------------------------------

// Lower-cases a flag in place: ASCII, Latin-1 capitals (not U+00D7) and Cyrillic capitals.
void lower_flag(std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if (c >= 'A' && c <= 'Z') s[i] = static_cast<char>(c + 32);
            ++i;
            continue;
        }
        const std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        if (len == 2 && i + 1 < s.size()) {
            unsigned char& a = reinterpret_cast<unsigned char&>(s[i]);
            unsigned char& b = reinterpret_cast<unsigned char&>(s[i + 1]);
            if (a == 0xC3 && b >= 0x80 && b <= 0x9E && b != 0x97) {
                b += 0x20;  // U+00C0..U+00DE -> U+00E0..U+00FE
            } else if (a == 0xD0 && b >= 0x80 && b <= 0x8F) {
                a = 0xD1, b += 0x10;  // U+0400..U+040F -> U+0450..U+045F
            } else if (a == 0xD0 && b >= 0x90 && b <= 0x9F) {
                b += 0x20;  // U+0410..U+041F -> U+0430..U+043F
            } else if (a == 0xD0 && b >= 0xA0 && b <= 0xAF) {
                a = 0xD1, b -= 0x20;  // U+0420..U+042F -> U+0440..U+044F
            }
        }
        i += std::min(len, s.size() - i);
    }
}

// Samples of units x RBASE seconds; nothing when the count does not fit an int or the length is
// over config::kMaxSeconds.
std::optional<int> unit_samples(const config::Tuning& tu, double units) {
    if (units * tu.RBASE > config::kMaxSeconds) return std::nullopt;
    return synth::checked_rround(units * tu.RBASE * tu.SR);
}

enum class NoteRead { ok, syntax, range };

// Reads a note line (it holds "hz-") into note and the flag as written.
NoteRead read_note(const config::Tuning& tu, std::string_view line, Note& note, std::string& flag_raw) {
    const std::size_t hz = line.find("hz-");
    std::string_view freqs = line.substr(0, std::min(hz, kFreqTextMax));
    while (!freqs.empty() && note.freqs.size() < kMaxChord) {
        const std::size_t plus = freqs.find('+');
        const std::string_view piece = freqs.substr(0, plus);
        if (!piece.empty()) note.freqs.push_back(config::read_number(piece));
        freqs = plus == std::string_view::npos ? std::string_view{} : freqs.substr(plus + 1);
    }
    if (note.freqs.empty()) return NoteRead::syntax;
    const std::string_view after = line.substr(hz + 3);
    note.vol = std::clamp(config::read_number(after) / 255.0, 0.0, 1.0);
    const std::size_t v = after.find('v');
    if (v == std::string_view::npos) return NoteRead::syntax;
    std::string_view fields = after.substr(v + 1);
    bool is_long = false;
    std::optional<double> units;
    std::optional<std::string_view> flag;
    while (!fields.empty()) {
        const std::size_t dash = fields.find('-');
        const std::string_view piece = fields.substr(0, dash);
        if (piece == "#") is_long = true;
        else if (starts_with(piece, "$")) units = config::read_number(piece.substr(1));
        else if (!piece.empty()) flag = piece;
        fields = dash == std::string_view::npos ? std::string_view{} : fields.substr(dash + 1);
    }
    const double u = units ? *units : is_long ? 2.0 : 1.0;
    note.dur = u * tu.RBASE;
    if (!synth::checked_rround(note.dur * tu.SR) || note.dur > config::kMaxSeconds)
        return NoteRead::range;
    const std::string_view f = flag ? *flag : std::string_view("square");
    flag_raw = std::string(f.substr(0, std::min(f.size(), kFlagMax)));
    note.flag = flag_raw;
    lower_flag(note.flag);
    return NoteRead::ok;
}

// A rest line ("$X", "R", "r", "R-..."); false when the line is none.
bool rest_units(std::string_view line, double& units) {
    if (line[0] == '$') {
        units = config::read_number(line.substr(1));
        return true;
    }
    if ((line[0] == 'R' || line[0] == 'r') && (line.size() == 1 || line[1] == '-')) {
        units = line.find('#') != std::string_view::npos ? 2.0 : 1.0;
        return true;
    }
    return false;
}

// "$X" whose X is no number: read as 0 units, and said.
void length_warning(const Messages& msgs, std::string_view piece, const std::string& path, int ln) {
    if (!starts_with(piece, "$")) return;
    std::size_t used = 0;
    config::read_number(piece.substr(1), &used);
    if (used == 0) say(msgs, MsgKind::warning, kMsgLengthText, path.c_str(), ln, static_cast<int>(piece.size() - 1), piece.data() + 1);
}

// What read_note takes silently from a note line: a chord past kMaxChord, a negative frequency, a
// volume beyond 0..255, a length that is no number. The note is read all the same.
void note_warnings(const Messages& msgs, std::string_view line, const std::string& path, int ln) {
    const std::size_t hz = line.find("hz-");
    std::string_view freqs = line.substr(0, std::min(hz, kFreqTextMax));
    std::size_t count = 0;
    while (!freqs.empty()) {
        const std::size_t plus = freqs.find('+');
        const std::string_view piece = freqs.substr(0, plus);
        if (!piece.empty() && ++count <= kMaxChord && config::read_number(piece) < 0)
            say(msgs, MsgKind::warning, kMsgNegativeFreq, path.c_str(), ln, config::read_number(piece));
        freqs = plus == std::string_view::npos ? std::string_view{} : freqs.substr(plus + 1);
    }
    if (count > kMaxChord) say(msgs, MsgKind::warning, kMsgChord, path.c_str(), ln);
    const std::string_view after = line.substr(hz + 3);
    const double vol = config::read_number(after);
    if (vol < 0 || vol > 255) say(msgs, MsgKind::warning, kMsgVolume, path.c_str(), ln, vol, std::clamp(vol, 0.0, 255.0));
    std::string_view fields = after.substr(std::min(after.find('v'), after.size()));
    while (!fields.empty()) {
        const std::size_t dash = fields.find('-');
        length_warning(msgs, fields.substr(0, dash), path, ln);
        fields = dash == std::string_view::npos ? std::string_view{} : fields.substr(dash + 1);
    }
}

// One line inside a channel.
void channel_line(Song& s, std::string_view line, const std::string& path, int ln) {
    const config::Tuning& tu = s.voice.tuning;
    const Messages& msgs = s.e.msgs;
    double units = 0;
    if (rest_units(line, units)) {
        length_warning(msgs, line, path, ln);
        const double n = units * tu.RBASE * tu.SR;
        if (n <= 0) return;  // a negative rest is empty
        const std::optional<int> count = unit_samples(tu, units);
        if (!count) {
            say(msgs, MsgKind::warning, kMsgRange, path.c_str(), ln);
            return;
        }
        trk_put(s.st, s.st.cur, *count, tu.SR);
        return;
    }
    if (line.find("hz-") != std::string_view::npos) {
        Note note;
        std::string flag_raw;
        const NoteRead read = read_note(tu, line, note, flag_raw);
        if (read != NoteRead::syntax) note_warnings(msgs, line, path, ln);
        switch (read) {
        case NoteRead::ok: render_note(s, s.st.cur, note, path, ln, flag_raw); return;
        case NoteRead::range: say(msgs, MsgKind::warning, kMsgRange, path.c_str(), ln); return;
        case NoteRead::syntax: break;
        }
    }
    say(msgs, MsgKind::warning, kMsgSyntax, path.c_str(), ln, std::string(line).c_str());
}

// Drops a comment: from the first space or tab followed by '#'.
std::string_view cut_comment(std::string_view raw) {
    for (std::size_t i = 0; i + 1 < raw.size(); ++i)
        if ((raw[i] == ' ' || raw[i] == '\t') && raw[i + 1] == '#') return raw.substr(0, i);
    return raw;
}

// Walks the channels of the song, handing each line inside one to on_line(line, ln) with the
// channel opened as s.st.cur.
template <class LineFn>
void channels_pass(Song& s, std::FILE* f, const std::string& path, LineFn on_line) {
    std::string raw;
    int ln = 0;
    while (read_line(f, raw)) {
        ++ln;
        const std::string_view line = config::trim(cut_comment(raw));
        if (line.empty() || line[0] == '#') continue;
        if (line.size() > 3 && starts_with(line, "def") && (line[3] == ' ' || line[3] == '\t')) {
            s.st.cur = trk_open(s.st, config::trim(line.substr(4)));
        } else if (line == "end") {
            s.st.cur = -1;
        } else if (line == "def") {
            say(s.e.msgs, MsgKind::warning, kMsgDefNoName, path.c_str(), ln);
        } else if (s.st.cur < 0) {
            say(s.e.msgs, MsgKind::warning, kMsgOutside, path.c_str(), ln);
        } else {
            on_line(line, ln);
        }
    }
}

void notes_pass(Song& s, std::FILE* f, const std::string& path) {
    channels_pass(s, f, path, [&](std::string_view line, int ln) { channel_line(s, line, path, ln); });
}

// Seconds of a channel line as written: a rest's or a note's duration; 0 for any other line and
// for one out of range (the rendering pass skips those).
double line_seconds(const config::Tuning& tu, std::string_view line) {
    double units = 0;
    if (rest_units(line, units)) return units > 0 && unit_samples(tu, units) ? units * tu.RBASE : 0.0;
    if (line.find("hz-") == std::string_view::npos) return 0;
    Note note;
    std::string flag_raw;
    return read_note(tu, line, note, flag_raw) == NoteRead::ok ? note.dur : 0.0;
}

// The engine's messages are silenced for one scope and come back on every exit path.
struct Silence {
    engine::Engine& e;
    Messages kept;
    explicit Silence(engine::Engine& eng) : e(eng), kept(eng.msgs) { e.msgs = Messages{}; }
    ~Silence() { e.msgs = kept; }
    Silence(const Silence&) = delete;
};

int run(Song& s, const std::string& song_path, const std::string& wav_path) {
    const Messages& msgs = s.e.msgs;
    if (s.opt.STEMS && ::mkdir(s.opt.STEMS->c_str(), 0777) != 0 && errno != EEXIST) {
        say_errno(msgs, *s.opt.STEMS, errno);
        return 1;
    }
    File f(std::fopen(song_path.c_str(), "r"), &std::fclose);
    if (!f) {
        say_errno(msgs, song_path, errno);
        return 1;
    }
    const bool rate_ok = directives_pass(s, f.get(), song_path);
    if (std::ferror(f.get())) {  // for example a directory given as the song
        say_errno(msgs, song_path, errno);
        return 1;
    }
    if (!rate_ok) return 1;
    std::rewind(f.get());
    // Without stems or the voice filter the tracks are needed only in the mix, which is summed
    // while they render once they are over the budget: no track is kept whole.
    s.st.absorb = !s.opt.STEMS && s.voice.tuning.SININT < 0.5;
    notes_pass(s, f.get(), song_path);
    f.reset();
    return mixdown(s, wav_path);
}

}  // namespace

std::optional<double> song_seconds(engine::Engine& e, const std::string& song_path, const SongOptions& opt) {
    const Silence quiet(e);
    Song s{e, e.voice, opt, {}, {}, {}};
    if (opt.voice_only) config::voice_only(s.voice);
    if (!config::set_rate(s.voice.tuning, config::kSongRate, e.msgs)) return std::nullopt;
    File f(std::fopen(song_path.c_str(), "r"), &std::fclose);
    if (!f || !directives_pass(s, f.get(), song_path) || std::ferror(f.get())) return std::nullopt;
    std::rewind(f.get());
    std::vector<double> seconds;
    channels_pass(s, f.get(), song_path, [&](std::string_view line, int) {
        seconds.resize(std::max(seconds.size(), s.st.tracks.size()), 0.0);
        seconds[static_cast<std::size_t>(s.st.cur)] += line_seconds(s.voice.tuning, line);
    });
    return seconds.empty() ? 0.0 : *std::max_element(seconds.begin(), seconds.end());
}

int run_song(engine::Engine& e, const std::string& song_path, const std::string& wav_path, const SongOptions& opt) {
    Song s{e, e.voice, opt, {}, {}, {}};
    s.st.file.lim = opt.store;
    if (opt.voice_only) config::voice_only(s.voice);
    if (!config::set_rate(s.voice.tuning, config::kSongRate, e.msgs)) return 1;
    e.noise = synth::Noise{};
    try {
        return run(s, song_path, wav_path);
    } catch (const std::bad_alloc&) {
        say(e.msgs, MsgKind::error, "%s", kMsgNoMemory);
        return 1;
    } catch (const std::length_error&) {
        say(e.msgs, MsgKind::error, "%s", kMsgTooLong);
        return 1;
    } catch (const std::system_error& err) {  // the tracks' temporary file
        say_errno(e.msgs, kStoreWord, err.code().value());
        return 1;
    }
}

}  // namespace vorex::song
