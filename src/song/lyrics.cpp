// Lyrics to phonemes: the language list and the IPA transcriptions from espeak-ng (started directly
// with an argument vector, never through a shell), IPA to phoneme segments (text::segments) for the
// formant voice, IPA or Spanish spelling to plain letters for the letter voice.
// Works on the LyricState it is given (language cache, once-only warnings); reads the voice's tuning
// values IPAP and IPAY and its phoneme table.
#include "song/lyrics.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "base/utf8.hpp"
#include "song/ipa_maps.hpp"

extern char** environ;  // handed unchanged to espeak-ng

namespace vorex::song {

namespace {

// The language codes used when espeak-ng cannot list its voices.
// clang-format off
inline constexpr std::array<std::string_view, 65> FB = {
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

constexpr std::size_t kMaxLangs = 300;     // codes kept from espeak-ng's voice list
constexpr std::size_t kCodeLen = 11;       // bytes of one language code
constexpr std::size_t kVoiceLine = 511;    // bytes of one voice-list line (longer lines split)
constexpr std::size_t kLangArg = 14;       // bytes of the filtered -v argument
constexpr std::size_t kLyricCut = 1079;    // the lyric stops once its quoted length passes this
constexpr std::size_t kIpaMax = 4095;      // bytes of IPA kept from one transcription
constexpr std::size_t kMaxLetters = 500;   // letters of the letter voice

// Length of the UTF-8 character at s[i] from its lead byte, never past the end of s.
std::size_t char_len(std::string_view s, std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = 2;
    if (c < 0x80) n = 1;
    else if (c >= 0xF0) n = 4;
    else if (c >= 0xE0) n = 3;
    return n < s.size() - i ? n : s.size() - i;
}

// Moves a pipe end above the standard descriptors, so the child's redirections cannot clash with it.
int lift_fd(int fd) {
    if (fd > 2) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

// Starts args[0] (searched on PATH) with standard input and error on /dev/null, hands every piece of
// its standard output to sink until the end, and waits for it. False when the child could not be
// started; otherwise status holds its wait status.
template <class Sink>
bool run_child(const std::vector<std::string>& args, Sink&& sink, int& status) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    fds[0] = lift_fd(fds[0]);
    fds[1] = lift_fd(fds[1]);
    if (fds[0] < 0 || fds[1] < 0) {
        if (fds[0] >= 0) close(fds[0]);
        if (fds[1] >= 0) close(fds[1]);
        return false;
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    std::array<char, 4096> buf;
    for (;;) {
        const ssize_t n = read(fds[0], buf.data(), buf.size());
        if (n > 0) sink(std::string_view(buf.data(), static_cast<std::size_t>(n)));
        else if (n == 0 || errno != EINTR) break;
    }
    close(fds[0]);
    int st = 0;
    while (waitpid(pid, &st, 0) < 0) {
        if (errno != EINTR) {
            st = -1;
            break;
        }
    }
    status = st;
    return true;
}

bool exited_ok(int status) { return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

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

// The lyric as espeak-ng gets it: cut once its single-quoted form (each ' counting as the four bytes
// '\'') passes 1079 bytes, a quote never split.
std::string cut_lyric(std::string_view lyric) {
    std::string arg;
    std::size_t quoted = 0;
    for (const char c : until_nul(lyric)) {
        if (quoted > kLyricCut) break;
        arg.push_back(c);
        quoted += c == '\'' ? 4 : 1;
    }
    return arg;
}

// The -v argument: only ASCII letters, digits and "-", at most 14 bytes.
std::string filter_code(std::string_view code) {
    std::string arg;
    for (const char c : code) {
        if (arg.size() >= kLangArg) break;
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '-';
        if (ok) arg.push_back(c);
    }
    return arg;
}

// The longest IPAM row whose IPA string begins at s[i] (earliest row among equal lengths).
const IpaPhon* ipam_match(std::string_view s, std::size_t i) {
    const std::string_view at = s.substr(i);
    const IpaPhon* best = nullptr;
    for (const IpaPhon& row : IPAM)
        if (at.starts_with(row.ipa) && (!best || row.ipa.size() > best->ipa.size())) best = &row;
    return best;
}

bool has_class(const config::PhonemeTable& PH, char sym, char cls) {
    const config::Phoneme* ph = config::lookup(PH, sym);
    return ph && ph->cls == cls;
}

constexpr std::string_view kStress = "ˈ";
constexpr std::string_view kStress2 = "ˌ";
constexpr std::string_view kPalatal = "ʲ";

// After a palatalised consonant: a j glide when a vowel follows and the consonant is no vowel or glide.
void palatal_glide(const config::Voice& v, text::Segments& seg, std::string_view ipa, std::size_t i) {
    if (v.tuning.IPAP < 0.5 || seg.empty()) return;
    for (;;) {
        const std::string_view at = ipa.substr(i);
        if (at.starts_with(kStress)) i += kStress.size();
        else if (at.starts_with(kStress2)) i += kStress2.size();
        else break;
    }
    const IpaPhon* m = ipam_match(ipa, i);
    if (!m) return;
    const std::size_t f = m->phon.find_first_not_of('~');
    if (f == std::string_view::npos || !has_class(v.PH, m->phon[f], 'V')) return;
    const config::Phoneme* last = config::lookup(v.PH, seg.back().sym);
    if (!last || last->cls == 'G' || last->cls == 'V') return;
    text::Segment g;
    g.sym = 'j';
    seg.push_back(g);
}

// Appends the segments of one phoneme string; a pending stress lands on its first plain vowel.
void add_phon(const config::PhonemeTable& PH, text::Segments& seg, std::string_view phon, int& stress) {
    bool tilde = false;
    for (const char s : phon) {
        if (s == '~') {
            tilde = true;
            continue;
        }
        text::Segment g;
        g.sym = s;
        if (stress && !tilde && has_class(PH, s, 'V')) {
            g.stressed = 1;
            stress = 0;
        } else {
            g.no_stretch = tilde ? 1 : 0;
        }
        seg.push_back(g);
        tilde = false;
    }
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
        case 'c': case 'q': return "k";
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
        case 0xA1: case 0x81: return 'a';
        case 0xA9: case 0x89: return 'e';
        case 0xAD: case 0x8D: return 'i';
        case 0xB1: case 0x91: return 'n';
        case 0xB3: case 0x93: return 'o';
        case 0xBA: case 0x9A: case 0xBC: case 0x9C: return 'u';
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
    if (run_child({"espeak-ng", "--voices"}, sink, status) && !line.empty()) take();
    if (st.langs.empty())
        for (const std::string_view code : FB) st.langs.emplace_back(code);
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

bool ipa_fetch(std::string_view code, std::string_view lyric, std::string& out) {
    out.clear();
    std::size_t got = 0;
    auto sink = [&](std::string_view chunk) {
        got += chunk.size();
        if (out.size() < kIpaMax) out.append(chunk.substr(0, kIpaMax - out.size()));
    };
    int status = 0;
    const bool started =
        run_child({"espeak-ng", "-q", "--ipa", "-v", filter_code(code), "--", cut_lyric(lyric)}, sink, status);
    out.resize(until_nul(out).size());
    if (!started) {
        out.clear();
        return false;
    }
    return got > 0 && exited_ok(status);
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

void ipa_to_seg(std::string_view ipa, std::string_view lang, const config::Voice& v, text::Segments& seg) {
    seg.clear();
    ipa = until_nul(ipa);
    const bool ru_y = v.tuning.IPAY >= 0.5 && lang.starts_with("ru");
    int depth = 0;
    int stress = 0;
    std::size_t i = 0;
    while (i < ipa.size()) {
        const std::string_view at = ipa.substr(i);
        if (at[0] == '(') {
            ++depth;
            ++i;
        } else if (at[0] == ')') {
            if (depth > 0) --depth;
            ++i;
        } else if (depth > 0) {
            ++i;  // text in parentheses, such as a language switch (en), is not sung
        } else if (at.starts_with(kStress)) {
            stress = 1;
            i += kStress.size();
        } else if (at.starts_with(kPalatal)) {
            i += kPalatal.size();
            palatal_glide(v, seg, ipa, i);
        } else if (const IpaPhon* m = ipam_match(ipa, i)) {
            const std::string_view phon = ru_y && m->ipa == "y" ? std::string_view("1") : m->phon;
            add_phon(v.PH, seg, phon, stress);
            i += m->ipa.size();
        } else {
            i += char_len(ipa, i);  // spaces, secondary stress, lone length marks, punctuation
        }
    }
    if (!seg.empty()) seg.back().word_end = 1;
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
