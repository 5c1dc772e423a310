// The speech-dispatcher module protocol: the server's lines read into commands and blocks, SET's
// settings, the replies and the events' bytes. No run-long state: the caller owns the reader and
// the settings.
#include "cli/sd_protocol.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>


namespace vorex::cli {
namespace {

// Turns lines from a speech-dispatcher server into commands, keeps voice settings from them and
// builds the text and audio bytes sent back. A caller feeds each line to sd_read_line, which
// either yields a whole command at once or collects a block in the caller's SdReader until a lone
// dot ends it. The finished SdInput then supplies data for sd_apply_set or sd_audio_ok, whose
// results sd_reply turns into the final answer. Voice choice, event building and the plain-text
// fallback for SSML work only on their arguments.
struct CommandRow {
    std::string_view words;  // the command's words, as the server writes them
    SdCmd cmd;
};
// DEBUG ON takes a file name after it; LIST VOICES may take a language and a variant.
// clang-format off
constexpr std::array<CommandRow, 15> kCommands = {{
    {"INIT", SdCmd::init},
    {"AUDIO", SdCmd::audio},
    {"LOGLEVEL", SdCmd::loglevel},
    {"SET", SdCmd::set},
    {"SPEAK", SdCmd::speak},
    {"CHAR", SdCmd::char_},
    {"KEY", SdCmd::key},
    {"SOUND_ICON", SdCmd::sound_icon},
    {"STOP", SdCmd::stop},
    {"PAUSE", SdCmd::pause},
    {"LIST VOICES", SdCmd::list_voices},
    {"DEBUG ON", SdCmd::debug_on},
    {"DEBUG OFF", SdCmd::debug_off},
    {"QUIT", SdCmd::quit},
    {"LIST", SdCmd::unknown},
}};
// clang-format on

bool takes_block(SdCmd c) {
    return c == SdCmd::audio || c == SdCmd::loglevel || c == SdCmd::set || c == SdCmd::speak || c == SdCmd::char_ ||
           c == SdCmd::key || c == SdCmd::sound_icon;
}

// Keeps or drops a line whole, never part of it. After a line that does not fit, a later shorter
// one may still be stored, so cut means that something is missing somewhere, not that the data
// ends there.
void add_data(SdReader& r, std::string_view line) {
    // The caller has already tested for the lone dot, so a sent ".." becomes the data line "."
    // here without ending the block.
    if (line.starts_with("..")) line.remove_prefix(1);  // the server doubles a leading dot
    // The min keeps the unsigned subtraction from wrapping around.
    const std::size_t room = kSdMaxData - std::min(kSdMaxData, r.data.size());
    const std::size_t need = line.size() + (r.lines > 0 ? 1 : 0);
    if (need > room) {
        r.cut = true;
        return;
    }
    // The line count decides on the separator, not data.empty(): a blank first line leaves data
    // empty but still needs its '\n' before the second.
    if (r.lines > 0) r.data += '\n';
    r.data += line;
    ++r.lines;
}

// "-100".."100" exactly (an optional sign, digits, nothing else).
bool read_level(std::string_view v, int& out) {
    // from_chars reads a minus sign but not a plus, so the plus is removed first.
    if (v.starts_with('+')) v.remove_prefix(1);
    int n = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // The end check refuses trailing characters, as in "50x", and ec covers an empty value or a
    // number too large for int. out is written only after this, so a refused value leaves the old
    // setting in force.
    if (ec != std::errc{} || end != v.data() + v.size() || n < -100 || n > 100) return false;
    out = n;
    return true;
}

// The values are cast straight to SdPunct and SdCaps in apply_one, so they must follow the order
// of those enumerators.
struct WordRow {
    std::string_view word;
    int value;
};
constexpr std::array<WordRow, 4> kPunct = {{{"none", 0}, {"some", 1}, {"most", 2}, {"all", 3}}};
constexpr std::array<WordRow, 3> kCaps = {{{"none", 0}, {"spell", 1}, {"icon", 2}}};
constexpr std::array<WordRow, 2> kOnOff = {{{"off", 0}, {"on", 1}}};
// clang-format off
constexpr std::array<std::string_view, 8> kVoiceTypes = {"male1",   "male2",   "male3",      "female1",
                                                          "female2", "female3", "child_male", "child_female"};
// clang-format on

template <std::size_t N>
bool read_word(std::string_view v, const std::array<WordRow, N>& table, int& out) {
    for (const WordRow& row : table)
        if (row.word == v) {
            out = row.value;
            return true;
        }
    return false;
}

// One key=value of SET into s; false for a bad value. Unknown keys are taken and ignored, so that
// a newer server's settings do not stop the module.
bool apply_one(SdSettings& s, std::string_view key, std::string_view v, std::span<const std::string> known) {
    // Words are read into n first, so a bad one returns before s is touched.
    int n = 0;
    if (key == "rate") return read_level(v, s.rate);
    if (key == "pitch") return read_level(v, s.pitch);
    if (key == "pitch_range") return read_level(v, s.pitch_range);
    if (key == "volume") return read_level(v, s.volume);
    if (key == "punctuation_mode") {
        if (!read_word(v, kPunct, n)) return false;
        s.punctuation = static_cast<SdPunct>(n);
    } else if (key == "spelling_mode") {
        if (!read_word(v, kOnOff, n)) return false;
        s.spelling = n == 1;
    } else if (key == "cap_let_recogn") {
        if (!read_word(v, kCaps, n)) return false;
        s.caps = static_cast<SdCaps>(n);
    } else if (key == "voice") {
        // NULL keeps the voice type already set, unlike synthesis_voice, where it clears the
        // choice.
        if (v == "NULL") return true;
        // sd_pick_voice takes the number from the last character of this string, so only names
        // from the table may be stored.
        if (std::find(kVoiceTypes.begin(), kVoiceTypes.end(), v) == kVoiceTypes.end()) return false;
        s.voice = v;
    } else if (key == "synthesis_voice") {
        if (v == "NULL") {
            s.synthesis_voice.clear();
            return true;
        }
        if (std::find(known.begin(), known.end(), v) == known.end()) return false;
        s.synthesis_voice = v;
    } else if (key == "language") {
        s.language = v == "NULL" ? std::string() : std::string(v);
    }
    return true;
}

}  // namespace

// Matching is case-sensitive and by whole words: "SETTINGS" begins with SET, but the next
// character is not a space, so the search goes on and ends in unknown. Only LIST VOICES and DEBUG
// ON may have text after them; "STOP now" is unknown. "LIST VOICES es" gives list_voices with args
// "es".
SdCmd sd_command(std::string_view line, std::string& args) {
    args.clear();
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) return SdCmd::none;
    for (const CommandRow& row : kCommands) {
        if (!line.starts_with(row.words)) continue;
        const std::string_view rest = line.substr(row.words.size());
        if (!rest.empty() && rest[0] != ' ') continue;
        const bool with_args = row.cmd == SdCmd::list_voices || row.cmd == SdCmd::debug_on;
        if (!rest.empty() && !with_args) return SdCmd::unknown;
        if (!rest.empty()) args = rest.substr(1);
        return row.cmd;
    }
    return SdCmd::unknown;
}

// r.block selects the mode. Between commands a line is parsed as a command; inside a block it is
// data, even if it reads "STOP". A block command therefore comes back twice, first as opened and
// then, after the dot, as command with its data.
SdInput sd_read_line(SdReader& r, std::string_view line) {
    SdInput in;
    if (r.block == SdCmd::none) {
        in.cmd = sd_command(line, in.args);
        if (in.cmd == SdCmd::none) return in;
        if (!takes_block(in.cmd)) {
            in.kind = SdInput::Kind::command;
            return in;
        }
        r = SdReader{in.cmd, {}, 0, false};
        in.kind = SdInput::Kind::opened;
        return in;
    }
    if (line != ".") {
        add_data(r, line);
        return in;
    }
    in.kind = SdInput::Kind::command;
    in.cmd = r.block;
    in.data = std::move(r.data);
    in.lines = r.lines;
    in.cut = r.cut;
    // The data has been moved out by now; resetting the reader makes the next line a command
    // again.
    r = SdReader{};
    return in;
}

// Lines take effect one by one and nothing is rolled back. "rate=10", "pitch=999", "volume=50"
// sets rate and volume, leaves pitch alone and returns 303. A line without a key or '=' stops the
// work at once with 302, even after an earlier 303, and the lines before it stay applied.
int sd_apply_set(SdSettings& s, std::string_view data, std::span<const std::string> known) {
    int code = 203;
    while (!data.empty()) {
        const std::size_t nl = data.find('\n');
        std::string_view line = data.substr(0, nl);
        // The npos case needs its own branch: npos + 1 wraps to 0 and the last line would be read
        // forever.
        data = nl == std::string_view::npos ? std::string_view() : data.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty()) continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0) return 302;
        // The split is at the first '=', so a value may itself contain one.
        if (!apply_one(s, line.substr(0, eq), line.substr(eq + 1), known)) code = 303;
    }
    return code;
}

std::string sd_voice_list(std::span<const SdVoice> voices) {
    if (voices.empty()) return "304 CANT LIST VOICES\n";
    std::string out;
    for (const SdVoice& v : voices) out += "200-" + v.name + "\tes\tnone\n";
    return out + "200 OK VOICE LIST SENT\n";
}

// A synthesis_voice that is no longer in the list is not an error: the choice falls through to the
// voice type.
std::size_t sd_pick_voice(const SdSettings& s, std::span<const SdVoice> voices) {
    for (std::size_t i = 0; i < voices.size(); ++i)
        if (!s.synthesis_voice.empty() && voices[i].name == s.synthesis_voice) return i;
    if (s.voice.starts_with("child_")) {
        std::size_t best = 0;
        // The strict comparison lets the earlier voice win when two have the same pitch.
        for (std::size_t i = 1; i < voices.size(); ++i)
            if (voices[i].f0 > voices[best].f0) best = i;
        return best;
    }
    const bool female = s.voice.starts_with("female");
    // Needs a type ending in a digit from 1 up, which holds because the child types have returned
    // above. "female3" gives 2; with two female voices, 2 % 2 picks the first of them.
    const std::size_t nth = static_cast<std::size_t>(s.voice.back() - '1');  // male1 -> 0
    std::vector<std::size_t> kind;
    for (std::size_t i = 0; i < voices.size(); ++i)
        if (voices[i].female == female) kind.push_back(i);
    return kind.empty() ? 0 : kind[nth % kind.size()];
}

std::string sd_opened_reply(SdCmd cmd) {
    switch (cmd) {
    case SdCmd::audio: return "207 OK RECEIVING AUDIO SETTINGS\n";
    case SdCmd::loglevel: return "207 OK RECEIVING LOGLEVEL SETTINGS\n";
    case SdCmd::set: return "203 OK RECEIVING SETTINGS\n";
    default: return "202 OK RECEIVING MESSAGE\n";
    }
}

// All three tests count: a blank line is one line with empty data, and a short line followed by a
// dropped one still has lines equal to 1 but is cut.
bool sd_one_line(const SdInput& in) { return in.lines == 1 && !in.cut && !in.data.empty(); }

// The first line with the key decides, and later ones are not looked at.
bool sd_audio_ok(std::string_view data) {
    constexpr std::string_view kKey = "audio_output_method=";
    for (std::size_t at = 0; at <= data.size();) {
        const std::size_t nl = std::min(data.find('\n', at), data.size());
        const std::string_view line = data.substr(at, nl - at);
        if (line.starts_with(kKey)) return line.substr(kKey.size()) == "server";
        // Without a further line break nl is data.size(), so at passes the end and the loop stops.
        at = nl + 1;
    }
    return true;  // nothing said: the server's own playback is the only one there is
}

// set_code matters only for SET, audio_ok only for AUDIO and voices only for LIST VOICES; other
// commands ignore them.
std::string sd_reply(const SdInput& in, int set_code, bool audio_ok, std::span<const SdVoice> voices) {
    switch (in.cmd) {
    case SdCmd::none: return "";
    case SdCmd::init: return "299-vorex: voces listas\n299 OK LOADED SUCCESSFULLY\n";
    case SdCmd::audio: return audio_ok ? "203 OK AUDIO INITIALIZED\n" : "400 ERR CANT INIT AUDIO\n";
    case SdCmd::loglevel: return "203 OK LOGLEVEL SET\n";
    case SdCmd::set:
        return set_code == 302   ? "302 ERROR BAD SYNTAX\n"
               : set_code == 303 ? "303 ERROR INVALID PARAMETER OR VALUE\n"
                                 : "203 OK SETTINGS RECEIVED\n";
    case SdCmd::speak: return "200 OK SPEAKING\n";
    case SdCmd::char_:
    case SdCmd::key:
    case SdCmd::sound_icon: return sd_one_line(in) ? "200 OK SPEAKING\n" : "305 DATA MORE THAN ONE LINE\n";
    case SdCmd::stop:
    case SdCmd::pause: return "";
    case SdCmd::list_voices: return sd_voice_list(voices);
    case SdCmd::debug_on: return "200 OK DEBUGGING ON\n";
    case SdCmd::debug_off: return "200 OK DEBUGGING OFF\n";
    case SdCmd::quit: return "210 OK QUIT\n";
    case SdCmd::unknown: return "300 ERR UNKNOWN COMMAND\n";
    }
    // Reached only by a value outside the enumerators, since the switch returns for each of them.
    return "300 ERR UNKNOWN COMMAND\n";
}

std::string sd_mark_event(std::string_view name) {
    std::string out = "700-";
    // A line break here would end the 700 line early and leave the rest of the name as a line of
    // its own.
    for (const char c : name) out += c == '\n' || c == '\r' ? ' ' : c;
    return out + "\n700 INDEX MARK\n";
}

std::string sd_audio_event(std::span<const std::int16_t> pcm, int rate) {
    std::string out = "705-bits=16\n705-num_channels=1\n705-sample_rate=" + std::to_string(rate) +
                      "\n705-num_samples=" + std::to_string(pcm.size()) + "\n705-big_endian=0\n705-AUDIO";
    // Appended as a single char because a NUL inside the literal would end it when read as a C
    // string. It separates the "AUDIO" word from the sample bytes.
    out += '\0';
    // Room for the samples unescaped; escapes may still make the string grow.
    out.reserve(out.size() + pcm.size() * 2 + 16);
    // Escaping keeps LF out of the samples, so the next LF marks their end. 0x0A goes out as 7D 2A
    // and 0x7D as 7D 5D; the sample 10 becomes 7D 2A 00.
    const auto put = [&out](unsigned char b) {
        if (b == 0x0A || b == 0x7D) {
            out += static_cast<char>(0x7D);
            b = static_cast<unsigned char>(b ^ 0x20);
        }
        out += static_cast<char>(b);
    };
    for (const std::int16_t s : pcm) {
        // Shifting the unsigned form gives the plain high byte for negative samples: -2 is 0xFFFE,
        // sent as FE FF.
        const auto u = static_cast<std::uint16_t>(s);
        put(static_cast<unsigned char>(u & 0xFF));
        put(static_cast<unsigned char>(u >> 8));
    }
    return out + "\n705 AUDIO\n";
}

std::vector<std::int16_t> sd_unescape_audio(std::string_view bytes) {
    std::string raw;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // An escape byte at the very end has no partner and is kept as it is.
        if (bytes[i] == 0x7D && i + 1 < bytes.size()) raw += static_cast<char>(bytes[++i] ^ 0x20);
        else raw += bytes[i];
    }
    // An odd last byte is left out by the division.
    std::vector<std::int16_t> pcm(raw.size() / 2);
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        const auto lo = static_cast<unsigned char>(raw[2 * i]), hi = static_cast<unsigned char>(raw[2 * i + 1]);
        pcm[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | hi << 8));
    }
    return pcm;
}

namespace {

struct EntityRow {
    std::string_view name;  // between '&' and ';'
    char c;
};
constexpr std::array<EntityRow, 5> kEntities = {
    {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}}};

// The character of a reference "&...;" (without the two), appended as UTF-8; false when unknown.
bool add_entity(std::string& out, std::string_view ref) {
    for (const EntityRow& e : kEntities)
        if (e.name == ref) {
            out += e.c;
            return true;
        }
    // The length test comes first so that ref[1] exists.
    if (ref.size() < 2 || ref[0] != '#') return false;
    const bool hex = ref[1] == 'x' || ref[1] == 'X';
    const std::string_view digits = ref.substr(hex ? 2 : 1);
    std::uint32_t cp = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
    // Refuses empty or partly read digits, NUL, surrogates and values beyond Unicode, none of
    // which may be written as a character here.
    if (ec != std::errc{} || end != digits.data() + digits.size() || cp == 0 || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    // The code point as UTF-8.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // For "#241" cp is 0xF1: the top bits give C3 and the low six B1, the UTF-8 of "ñ".
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return true;
}

}  // namespace

// One pass that never rereads its output, so "&lt;b&gt;" becomes the text "<b>" and is not dropped
// as a tag.
std::string sd_plain_text(std::string_view ssml) {
    std::string out;
    for (std::size_t i = 0; i < ssml.size(); ++i) {
        const char c = ssml[i];
        if (c == '<') {
            const std::size_t close = ssml.find('>', i);
            // A tag that is never closed drops the rest of the message.
            if (close == std::string_view::npos) break;
            // The space keeps words apart: "hola<break/>mundo" becomes "hola mundo".
            out += ' ';
            i = close;
        } else if (c == '&') {
            const std::size_t semi = ssml.find(';', i);
            // At most nine characters may stand between '&' and ';', enough for "#x10FFFF".
            // Otherwise the '&' stays as text and reading goes on right after it, so a stray
            // ampersand loses nothing.
            if (semi != std::string_view::npos && semi - i <= 10 && add_entity(out, ssml.substr(i + 1, semi - i - 1)))
                i = semi;
            else out += c;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace vorex::cli
