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
#include <vector>

#include "base/utf8.hpp"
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
bool read_line(LineSource& src, std::string& line) {
    line.clear();
    if (src.file != nullptr) {
        int c;
        bool any = false;
        while ((c = std::getc(src.file)) != EOF) {
            any = true;
            if (c == '\n') break;
            line.push_back(static_cast<char>(c));
        }
        if (!any) return false;
    } else {
        if (src.at >= src.text.size()) return false;
        const std::size_t end = std::min(src.text.find('\n', src.at), src.text.size());
        line.assign(src.text.substr(src.at, end - src.at));
        src.at = end + 1;
    }
    line.resize(until_nul(line).size());
    return true;
}

// Back to the first line.
void rewind_source(LineSource& src) {
    if (src.file != nullptr) std::rewind(src.file);
    src.at = 0;
}

// Bytes of the source in all (0 when not known: a file that is no regular file) and read so far.
double source_size(const LineSource& src) {
    if (src.file == nullptr) return static_cast<double>(src.text.size());
    struct stat st {};
    return ::fstat(::fileno(src.file), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<double>(st.st_size) : 0.0;
}
double source_at(const LineSource& src) {
    return src.file == nullptr ? static_cast<double>(src.at) : static_cast<double>(std::max(0L, std::ftell(src.file)));
}

// True when reading the file failed (for example a directory given as the song).
bool source_failed(const LineSource& src) { return src.file != nullptr && std::ferror(src.file) != 0; }

// ---- First pass: directives -----------------------------------------------------------------

// Applies one "#!" line; true when a tuning value was stored.
bool directive(Song& s, std::string_view body, const std::string& path, int ln) {
    const Messages& msgs = s.msgs;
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
        if (prop == "formantes" || prop == "fscale") config::set_track_fs(s.voice.scales, channel, v, 0);
        else say(msgs, MsgKind::warning, kMsgChannelProp, path.c_str(), ln, channel.c_str(), prop.c_str());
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
bool directives_pass(Song& s, LineSource& src, const std::string& path) {
    std::string line;
    int ln = 0;
    bool stored = false;
    while (read_line(src, line)) {
        ++ln;
        const std::string_view t = config::trim(line);
        if (starts_with(t, "#!") && directive(s, t.substr(2), path, ln)) stored = true;
    }
    if (!stored) return true;
    config::resolve(s.voice);
    return config::set_rate(s.voice.tuning, config::kSongRate, s.msgs);
}

// ---- Second pass: channels, rests and notes ------------------------------------------------

// Lower-cases a flag in place: ASCII, Latin-1 capitals (not U+00D7) and Cyrillic capitals.
void lower_flag(std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            s[i] = ascii_lower(s[i]);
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
    if (!synth::checked_rround(note.dur * tu.SR) || note.dur > config::kMaxSeconds) return NoteRead::range;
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

// Keeps the first failure of an append to a track (with errno for the temporary file's); false when
// there was one.
bool track_ok(Song& s, TrackFail f) {
    if (f == TrackFail::none) return true;
    s.st.fail = f;
    s.st.fail_errno = errno;
    return false;
}

// "$X" whose X is no number: read as 0 units, and said.
void length_warning(const Messages& msgs, std::string_view piece, const std::string& path, int ln) {
    if (!starts_with(piece, "$")) return;
    std::size_t used = 0;
    config::read_number(piece.substr(1), &used);
    if (used == 0)
        say(msgs, MsgKind::warning, kMsgLengthText, path.c_str(), ln, static_cast<int>(piece.size() - 1),
            piece.data() + 1);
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
    if (vol < 0 || vol > 255)
        say(msgs, MsgKind::warning, kMsgVolume, path.c_str(), ln, vol, std::clamp(vol, 0.0, 255.0));
    std::string_view fields = after.substr(std::min(after.find('v'), after.size()));
    while (!fields.empty()) {
        const std::size_t dash = fields.find('-');
        length_warning(msgs, fields.substr(0, dash), path, ln);
        fields = dash == std::string_view::npos ? std::string_view{} : fields.substr(dash + 1);
    }
}

// One line inside a channel. False when an append to a track failed (kept in s.st.fail).
bool channel_line(Song& s, std::string_view line, const std::string& path, int ln) {
    const config::Tuning& tu = s.voice.tuning;
    const Messages& msgs = s.msgs;
    double units = 0;
    if (rest_units(line, units)) {
        length_warning(msgs, line, path, ln);
        const double n = units * tu.RBASE * tu.SR;
        if (n <= 0) return true;  // a negative rest is empty
        const std::optional<int> count = unit_samples(tu, units);
        if (!count) {
            say(msgs, MsgKind::warning, kMsgRange, path.c_str(), ln);
            return true;
        }
        return track_ok(s, trk_put(s.st, s.st.cur, *count, tu.SR));
    }
    if (line.find("hz-") != std::string_view::npos) {
        Note note;
        std::string flag_raw;
        const NoteRead read = read_note(tu, line, note, flag_raw);
        if (read != NoteRead::syntax) note_warnings(msgs, line, path, ln);
        switch (read) {
        case NoteRead::ok: return track_ok(s, render_note(s, s.st.cur, note, path, ln, flag_raw));
        case NoteRead::range: say(msgs, MsgKind::warning, kMsgRange, path.c_str(), ln); return true;
        case NoteRead::syntax: break;
        }
    }
    say(msgs, MsgKind::warning, kMsgSyntax, path.c_str(), ln, std::string(line).c_str());
    return true;
}

// Drops a comment: from the first space or tab followed by '#'.
std::string_view cut_comment(std::string_view raw) {
    for (std::size_t i = 0; i + 1 < raw.size(); ++i)
        if ((raw[i] == ' ' || raw[i] == '\t') && raw[i + 1] == '#') return raw.substr(0, i);
    return raw;
}

// Walks the channels of the song, handing each line inside one to on_line(line, ln) with the
// channel opened as s.st.cur; stops when on_line returns false.
template <class LineFn>
void channels_pass(Song& s, LineSource& src, const std::string& path, LineFn on_line) {
    std::string raw;
    int ln = 0;
    while (read_line(src, raw)) {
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
            say(s.msgs, MsgKind::warning, kMsgOutside, path.c_str(), ln);
        } else if (!on_line(line, ln)) {
            return;
        }
    }
}

void notes_pass(Song& s, LineSource& src, const std::string& path) {
    const double size = s.opt.progress ? source_size(src) : 0.0;
    channels_pass(s, src, path, [&](std::string_view line, int ln) {
        const bool go_on = channel_line(s, line, path, ln);
        if (size > 0) s.opt.progress(std::min(1.0, source_at(src) / size));
        return go_on;
    });
    if (size > 0) s.opt.progress(1.0);  // the lines after the last note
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

// False after a message when the stems directory given cannot be made.
bool stems_dir(const SongOptions& opt, const Messages& msgs) {
    if (!opt.STEMS || ::mkdir(opt.STEMS->c_str(), 0777) == 0 || errno == EEXIST) return true;
    say_errno(msgs, *opt.STEMS, errno);
    return false;
}

// The message of a failed append to a track.
void say_track_fail(const Song& s) {
    switch (s.st.fail) {
    case TrackFail::none: return;
    case TrackFail::no_memory: say(s.msgs, MsgKind::error, "%s", kMsgNoMemory); return;
    case TrackFail::too_long: say(s.msgs, MsgKind::error, "%s", kMsgTooLong); return;
    case TrackFail::store: say_errno(s.msgs, kStoreWord, s.st.fail_errno); return;
    }
}

// Both passes and the mixdown of a song whose stems directory is ready.
int run(Song& s, LineSource& src, const std::string& song_path, const SampleSink& sink) {
    const bool rate_ok = directives_pass(s, src, song_path);
    if (source_failed(src)) {
        say_errno(s.msgs, song_path, errno);
        return 1;
    }
    if (!rate_ok) return 1;
    rewind_source(src);
    // Without stems or the voice filter the tracks are needed only in the mix, which is summed
    // while they render once they are over the budget: no track is kept whole.
    s.st.absorb = !s.opt.STEMS && s.voice.tuning.SININT < 0.5;
    notes_pass(s, src, song_path);
    if (s.st.fail != TrackFail::none) {
        say_track_fail(s);
        return 1;
    }
    return mixdown(s, sink);
}

// Readies a run of its own over the engine: the song's voice and rate, the noise from its start.
// False after a message when the rate cannot be used.
bool begin_song(Song& s) {
    s.st.file.lim = s.opt.store;
    if (s.opt.voice_only) config::voice_only(s.voice);
    if (!config::set_rate(s.voice.tuning, config::kSongRate, s.msgs)) return false;
    s.e.noise = synth::Noise{};
    return true;
}

// run, with the allocator's failure (the one exception left on this path: a vector that cannot
// grow) as a message.
int run_guarded(Song& s, LineSource& src, const std::string& name, const SampleSink& sink) {
    try {
        return run(s, src, name, sink);
    } catch (const std::bad_alloc&) {
        say(s.msgs, MsgKind::error, "%s", kMsgNoMemory);
        return 1;
    }
}

}  // namespace

std::optional<double> song_seconds(engine::Engine& e, LineSource& src, const std::string& name,
                                   const SongOptions& opt) {
    Song s{e, e.voice, opt, {}, {}, {}, Messages{}};  // reports nothing: the rendering run says why
    if (opt.voice_only) config::voice_only(s.voice);
    if (!config::set_rate(s.voice.tuning, config::kSongRate, s.msgs)) return std::nullopt;
    if (!directives_pass(s, src, name) || source_failed(src)) return std::nullopt;
    rewind_source(src);
    std::vector<double> seconds;
    channels_pass(s, src, name, [&](std::string_view line, int) {
        seconds.resize(std::max(seconds.size(), s.st.tracks.size()), 0.0);
        seconds[static_cast<std::size_t>(s.st.cur)] += line_seconds(s.voice.tuning, line);
        return true;
    });
    rewind_source(src);
    return seconds.empty() ? 0.0 : *std::max_element(seconds.begin(), seconds.end());
}

int run_song(engine::Engine& e, LineSource& src, const std::string& name, const SampleSink& sink,
             const SongOptions& opt, const Messages& msgs) {
    Song s{e, e.voice, opt, {}, {}, {}, msgs};
    if (!begin_song(s) || !stems_dir(opt, msgs)) return 1;
    return run_guarded(s, src, name, sink);
}

int run_song(engine::Engine& e, const std::string& song_path, const std::string& wav_path, const SongOptions& opt) {
    Song s{e, e.voice, opt, {}, {}, {}, e.msgs};
    if (!begin_song(s) || !stems_dir(opt, e.msgs)) return 1;
    File f(std::fopen(song_path.c_str(), "r"), &std::fclose);
    if (!f) {
        say_errno(e.msgs, song_path, errno);
        return 1;
    }
    LineSource src{f.get(), {}, 0};
    return run_guarded(s, src, song_path, SampleSink{wav_path, nullptr});
}

int run_song_text(engine::Engine& e, const std::string& name, const std::string& text, const std::string& wav_path,
                  const SongOptions& opt) {
    LineSource src{nullptr, text, 0};
    return run_song(e, src, name, SampleSink{wav_path, nullptr}, opt, e.msgs);
}

}  // namespace vorex::song
