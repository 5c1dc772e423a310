// Lyrics to phonemes: the language list from espeak-ng, the IPA transcriptions (engine/ipa, which
// also maps IPA to phoneme segments for the formant voice) kept per song run, and IPA or Spanish
// spelling to plain letters for the letter voice.
// Works on the LyricState it is given (language cache, once-only warnings); reads the voice's tuning
// values IPAP and IPAY and its phoneme table.
#include "song/lyrics.hpp"

#include <array>
#include <cstdio>

#include "base/utf8.hpp"
#include "engine/ipa_maps.hpp"

namespace vorex::song {

using engine::char_len;
using engine::GIPA;
using engine::IpaLetter;

namespace {

// The language codes used when espeak-ng cannot list its voices.
// clang-format off
inline constexpr std::array<std::string_view, 65> kKnownLangs = {
    "en", "es", "fr", "de", "it", "pt", "ru", "ja", "zh", "cmn", "ko", "hi", "ar",
    "tr", "pl", "nl", "sv", "no", "da", "fi", "el", "he", "th", "vi", "id", "ms",
    "uk", "cs", "sk", "hu", "ro", "bg", "hr", "sr", "ca", "eu", "gl", "fa", "ur",
    "bn", "ta", "te", "ml", "kn", "mr", "gu", "pa", "si", "my", "km", "lo", "ka",
    "hy", "sq", "mk", "lt", "lv", "et", "is", "ga", "cy", "af", "sw", "zu", "xh",
};
// clang-format on

// Common Spanish words that a lyric may begin with, and the language a code of the same letters
// names (its code when it names none). "en" is left out: voz_en_ is how English lyrics are written.
struct CodeWord {
    std::string_view word;
    std::string_view lang;
};
// clang-format off
inline constexpr std::array<CodeWord, 32> kCodeWords = {{
    {"a", "a"}, {"al", "al"}, {"as", "asamés"}, {"da", "danés"}, {"de", "alemán"}, {"di", "di"},
    {"el", "griego"}, {"fe", "fe"}, {"ha", "hausa"}, {"he", "hebreo"},
    {"la", "latín"}, {"le", "le"}, {"lo", "lo"}, {"me", "me"}, {"mi", "maorí"}, {"ni", "ni"},
    {"no", "noruego"}, {"o", "o"}, {"pa", "panyabí"}, {"se", "sami septentrional"},
    {"si", "cingalés"}, {"su", "su"}, {"ta", "tamil"}, {"te", "telugu"}, {"ti", "ti"},
    {"tu", "tu"}, {"un", "un"}, {"va", "va"}, {"ve", "ve"}, {"y", "y"}, {"ya", "ya"},
    {"yo", "yo"},
}};
// clang-format on

constexpr std::size_t kMaxLangs = 300;    // codes kept from espeak-ng's voice list
constexpr std::size_t kCodeLen = 11;      // bytes of one language code
constexpr std::size_t kVoiceLine = 511;   // bytes of one voice-list line (longer lines split)
constexpr std::size_t kMaxLetters = 500;  // letters of the letter voice


// One voice-list line after the header: its second field (fields split at spaces, tabs, CR and LF),
// cut to 11 bytes and at its first "-", added when new, non-empty and while there is room.
void take_voice_line(LyricState& st, std::string_view line) {
    constexpr std::string_view kSep = " \t\r\n";
    line = until_nul(line);
    std::string_view field;
    for (int k = 0; k < 2; ++k) {
        const std::size_t b = line.find_first_not_of(kSep);
        if (b == std::string_view::npos) return;
        line.remove_prefix(b);
        const std::size_t e = line.find_first_of(kSep);
        field = line.substr(0, e);
        line.remove_prefix(field.size());
    }
    field = field.substr(0, kCodeLen);
    field = field.substr(0, field.find('-'));
    if (field.empty() || st.langs.size() >= kMaxLangs) return;
    for (const std::string& have : st.langs)
        if (have == field) return;
    st.langs.emplace_back(field);
}


// The marks the letter voice passes over without a letter.
// clang-format off
constexpr std::array<std::string_view, 13> kMarks = {"ˈ", "ˌ", "‿", "‖", "ː", "ˑ", "ʰ",
                                                     "ʲ", "ʷ", "ˠ", "ˤ", "˞", "ʼ"};
// clang-format on

bool skipped_ascii(char c) {
    return c == ' ' || c == '.' || c == '|' || is_digit(c) || c == '\n' || c == '\r' || c == '\t';
}

// U+0300 to U+036F: CC 80 to CD AF.
bool combining(std::string_view ch) {
    if (ch.size() != 2) return false;
    const unsigned char a = static_cast<unsigned char>(ch[0]);
    const unsigned char b = static_cast<unsigned char>(ch[1]);
    return (a == 0xCC && b >= 0x80 && b <= 0xBF) || (a == 0xCD && b >= 0x80 && b <= 0xAF);
}


// One ASCII letter by Spanish spelling ("" for h and for anything that is no letter).
std::string_view es_letter(char c) {
    switch (c) {
    case 'c':
    case 'q': return "k";
    case 'h': return "";
    case 'j': return "x";
    case 'v': return "b";
    case 'y': return "i";
    case 'z': return "s";
    default: break;
    }
    if (c < 'a' || c > 'z') return "";
    constexpr std::string_view kAz = "abcdefghijklmnopqrstuvwxyz";
    return kAz.substr(static_cast<std::size_t>(c - 'a'), 1);
}

// The letter of the Latin-1 letter C3 xx (accented vowels, ñ, ü), 0 for any other.
char es_latin(unsigned char b) {
    switch (b) {
    case 0xA1:
    case 0x81: return 'a';
    case 0xA9:
    case 0x89: return 'e';
    case 0xAD:
    case 0x8D: return 'i';
    case 0xB1:
    case 0x91: return 'n';
    case 0xB3:
    case 0x93: return 'o';
    case 0xBA:
    case 0x9A:
    case 0xBC:
    case 0x9C: return 'u';
    default: return 0;
    }
}

}  // namespace

void load_langs(LyricState& st) {
    if (st.nlangs != -1) return;
    st.langs.clear();
    st.nlangs = 0;
    std::string line;
    bool header = true;
    auto take = [&] {
        if (!header) take_voice_line(st, line);
        header = false;
        line.clear();
    };
    auto sink = [&](std::string_view chunk) {
        for (const char c : chunk) {
            line.push_back(c);
            if (c == '\n' || line.size() == kVoiceLine) take();
        }
    };
    int status = 0;
    if (engine::run_child({"espeak-ng", "--voices"}, sink, status) && !line.empty()) take();
    if (st.langs.empty())
        for (const std::string_view code : kKnownLangs) st.langs.emplace_back(code);
    st.nlangs = static_cast<int>(st.langs.size());
}

LangSplit pick_lang(LyricState& st, std::string_view flag) {
    load_langs(st);
    std::string_view rest = flag;
    if (rest.starts_with("voz_")) rest.remove_prefix(4);
    const std::string* best = nullptr;
    for (const std::string& code : st.langs) {
        if (best && code.size() <= best->size()) continue;
        if (rest.size() > code.size() && rest.starts_with(code) && rest[code.size()] == '_') best = &code;
    }
    if (!best) return {"es", std::string(rest)};
    return {*best, std::string(rest.substr(best->size() + 1))};
}


bool ipa_lookup(LyricState& st, std::string_view code, std::string_view lyric, std::string& out) {
    std::string key;
    key.append(code).push_back('\0');
    key.append(lyric);
    if (const auto it = st.ipa.find(key); it != st.ipa.end()) {
        out = it->second;
        return true;
    }
    if (!ipa_fetch(code, lyric, out)) return false;
    if (st.ipa.size() < kIpaKept) st.ipa.emplace(std::move(key), out);
    return true;
}


std::string ipa_to_letters(std::string_view ipa) {
    ipa = until_nul(ipa);
    std::string out;
    std::size_t i = 0;
    while (i < ipa.size() && out.size() < kMaxLetters) {
        if (skipped_ascii(ipa[i])) {
            ++i;
            continue;
        }
        const std::string_view ch = ipa.substr(i, char_len(ipa, i));
        i += ch.size();
        bool mark = combining(ch);
        for (const std::string_view m : kMarks) mark = mark || ch == m;
        if (mark) continue;
        for (const IpaLetter& row : GIPA) {
            if (row.ipa == ch) {
                out.push_back(row.letter);
                break;
            }
        }
    }
    return out;
}

std::string es_letters(std::string_view lyric) {
    lyric = until_nul(lyric);
    std::string out;
    std::size_t i = 0;
    while (i < lyric.size() && out.size() < kMaxLetters) {
        const unsigned char b = static_cast<unsigned char>(lyric[i]);
        if (b < 0x80) {
            const char c = ascii_lower(lyric[i]);
            const char n = i + 1 < lyric.size() ? ascii_lower(lyric[i + 1]) : '\0';
            std::string_view pair;
            if (c == 'c' && n == 'h') pair = "ts";
            else if (c == 'l' && n == 'l') pair = "y";
            else if (c == 'r' && n == 'r') pair = "r";
            else if (c == 'g' && n == 'u') pair = "g";
            else if (c == 'q' && n == 'u') pair = "k";
            if (!pair.empty()) {
                out.append(pair);  // "ch" may take the letters to 501
                i += 2;
            } else {
                out.append(es_letter(c));
                ++i;
            }
        } else if (b == 0xC3 && i + 1 < lyric.size()) {
            if (const char l = es_latin(static_cast<unsigned char>(lyric[i + 1]))) out.push_back(l);
            i += 2;
        } else {
            i += char_len(lyric, i);
        }
    }
    return out;
}

void warn_vorex(LyricState& st, const Messages& msgs, std::string_view code) {
    if (st.warned_vorex) return;
    st.warned_vorex = true;
    const std::string c(until_nul(code));
    say(msgs, MsgKind::warning, kAvisoVorex, c.c_str());
}

void warn_orquil(LyricState& st, const Messages& msgs) {
    if (st.warned_orquil) return;
    st.warned_orquil = true;
    say(msgs, MsgKind::warning, "%s", kAvisoOrquil);
}

void warn_code_word(LyricState& st, const Messages& msgs, const LangSplit& ls) {
    if (st.warned_code) return;
    for (const CodeWord& w : kCodeWords) {
        if (w.word != ls.code) continue;
        st.warned_code = true;
        say(msgs, MsgKind::warning, kAvisoCode, ls.code.c_str(), ls.lyric.c_str(), std::string(w.lang).c_str(),
            ls.code.c_str(), ls.code.c_str(), ls.lyric.c_str());
        return;
    }
}

}  // namespace vorex::song
