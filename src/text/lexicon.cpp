// The user lexicon: its file read into a table of folded words, and the words of a text replaced
// by their readings. Words are runs of ASCII letters and digits and of the two-byte Latin letters
// (C3, C4, C5 and one byte); case is folded for ASCII and for C3 (À to Þ).
#include "text/lexicon.hpp"

#include <cerrno>
#include <cstdio>

#include "base/files.hpp"
#include "base/utf8.hpp"

namespace vorex::text {
namespace {

constexpr const char* kMsgNoEquals = "%s:%lld: falta '=' entre la palabra y su lectura\n";
constexpr const char* kMsgNoWord = "%s:%lld: falta la palabra antes de '='\n";
constexpr const char* kMsgNotAWord = "%s:%lld: '%s' no es una sola palabra\n";
constexpr const char* kMsgNoReading = "%s:%lld: falta la lectura después de '='\n";
constexpr const char* kMsgNotUtf8 = "%s:%lld: la línea no está en UTF-8\n";

constexpr std::size_t kMaxFileBytes = 16u << 20;  // a lexicon is a list of words, not a corpus

bool ascii_word_byte(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The bytes of the word character at k, 0 when there is none.
std::size_t word_char(std::string_view s, std::size_t k) {
    const unsigned char c = s[k];
    if (ascii_word_byte(c)) return 1;
    const bool latin =
        c >= 0xC3 && c <= 0xC5 && k + 1 < s.size() && (static_cast<unsigned char>(s[k + 1]) & 0xC0) == 0x80;
    if (!latin) return 0;
    const unsigned char t = s[k + 1];
    return c == 0xC3 && (t == 0x97 || t == 0xB7) ? 0 : 2;  // × and ÷ are no letters
}

std::string fold(std::string_view w) {
    std::string out(w);
    for (std::size_t k = 0; k < out.size(); ++k) {
        const unsigned char c = out[k];
        if (c >= 'A' && c <= 'Z') out[k] = static_cast<char>(c + 32);
        if (c == 0xC3 && k + 1 < out.size()) {
            const unsigned char t = out[k + 1];
            if (t >= 0x80 && t <= 0x9E && t != 0x97) out[k + 1] = static_cast<char>(t + 32);
            ++k;
        }
    }
    return out;
}

std::string_view trim(std::string_view s) {
    const std::size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r") + 1 - b);
}

// One line: "palabra = lectura", a comment or blank; the reason it is bad, or nullptr.
const char* lexicon_line(Lexicon& lex, std::string_view line, std::string_view& word) {
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = trim(line);
    if (line.empty()) return nullptr;
    if (!utf8_valid(line)) return kMsgNotUtf8;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return kMsgNoEquals;
    word = trim(line.substr(0, eq));
    const std::string_view reading = trim(line.substr(eq + 1));
    if (word.empty()) return kMsgNoWord;
    for (std::size_t k = 0; k < word.size();) {
        const std::size_t n = word_char(word, k);
        if (n == 0) return kMsgNotAWord;
        k += n;
    }
    if (reading.empty()) return kMsgNoReading;
    lex.said[fold(word)] = std::string(reading);
    return nullptr;
}

}  // namespace

void parse_lexicon(Lexicon& lex, std::string_view text, const std::string& path, const Messages& msgs) {
    long long lineno = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view word;
        ++lineno;
        if (const char* bad = lexicon_line(lex, text.substr(at, end - at), word)) {
            if (bad == kMsgNotAWord) say(msgs, MsgKind::warning, bad, path.c_str(), lineno, std::string(word).c_str());
            else say(msgs, MsgKind::warning, bad, path.c_str(), lineno);
        }
        at = end + 1;
    }
}

bool read_lexicon(Lexicon& lex, const std::string& path, const Messages& msgs) {
    std::FILE* f = open_for_reading(path, "rb");
    if (f == nullptr) return false;
    std::string text;
    char chunk[4096];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && text.size() < kMaxFileBytes) text.append(chunk, n);
    const bool failed = std::ferror(f) != 0;
    const int err = errno;
    std::fclose(f);
    if (failed) {
        errno = err;
        return false;
    }
    parse_lexicon(lex, text, path, msgs);
    return true;
}

std::string apply_lexicon(const Lexicon& lex, std::string_view text) {
    if (lex.said.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t j = i;
        while (j < text.size() && word_char(text, j) != 0) j += word_char(text, j);
        if (j == i) {
            out += text[i++];
            continue;
        }
        const auto found = lex.said.find(fold(text.substr(i, j - i)));
        out += found == lex.said.end() ? text.substr(i, j - i) : std::string_view(found->second);
        i = j;
    }
    return out;
}

}  // namespace vorex::text
