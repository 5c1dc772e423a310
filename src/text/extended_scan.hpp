// The extended reading's shared pieces: byte classes and token tests over UTF-8 text, the record a
// form's reader returns, and the readers each family of forms gives the table of forms. Internal to
// text/extended*.cpp. Pure.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "text/cardinal.hpp"

namespace vorex::text::ext {

// ---------------------------------------------------------------------------------------------
// Bytes and tokens

using vorex::is_digit;
inline bool is_upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
inline bool is_lower(unsigned char c) { return c >= 'a' && c <= 'z'; }
inline bool is_alpha(unsigned char c) { return is_upper(c) || is_lower(c); }
inline char fold(unsigned char c) { return ascii_lower(static_cast<char>(c)); }

// The second byte of a two-byte letter after C3 (À to ÿ, without × and ÷).
inline bool latin_tail(unsigned char c) { return c >= 0x80 && c <= 0xBF && c != 0x97 && c != 0xB7; }

// A letter or digit starts at text[j] (an ASCII one, or a C3 letter such as "é" or "Ñ").
inline bool word_at(std::string_view text, std::size_t j) {
    if (j >= text.size()) return false;
    const unsigned char c = text[j];
    if (is_alpha(c) || is_digit(c)) return true;
    return c == 0xC3 && j + 1 < text.size() && latin_tail(text[j + 1]);
}

// A letter or digit ends just before text[i].
inline bool word_before(std::string_view text, std::size_t i) {
    if (i == 0) return false;
    const unsigned char c = text[i - 1];
    if (is_alpha(c) || is_digit(c)) return true;
    return i >= 2 && static_cast<unsigned char>(text[i - 2]) == 0xC3 && latin_tail(c);
}

// The text at i begins with w, ASCII letters compared without case.
inline bool starts_folded(std::string_view text, std::size_t i, std::string_view w) {
    if (text.size() - i < w.size()) return false;
    for (std::size_t k = 0; k < w.size(); ++k)
        if (fold(text[i + k]) != fold(w[k])) return false;
    return true;
}

inline bool starts_exact(std::string_view text, std::size_t i, std::string_view w) {
    return text.size() - i >= w.size() && text.substr(i, w.size()) == w;
}

// After a number: one space or no-break space before a unit, else nothing.
inline std::size_t skip_gap(std::string_view text, std::size_t j) {
    if (j < text.size() && text[j] == ' ') return j + 1;
    if (starts_exact(text, j, "\xC2\xA0")) return j + 2;
    return j;
}

// Joins words with single spaces.
inline void put(std::string& out, std::string_view w) {
    if (w.empty()) return;
    if (!out.empty() && out.back() != ' ') out += ' ';
    out += w;
}

// What a reader gives: its words, and the index where scanning goes on.
struct Read {
    std::size_t end = 0;
    std::string words;
};

// The run of ASCII letters at i when it is a whole word.
inline std::string_view ascii_word(std::string_view text, std::size_t i) {
    std::size_t j = i;
    while (j < text.size() && is_alpha(text[j])) ++j;
    if (j == i || word_at(text, j)) return {};
    return text.substr(i, j - i);
}

// The word before i across spaces (and a '.', as in "cap. IV"); empty when there is none.
inline std::string_view word_behind(std::string_view text, std::size_t i) {
    std::size_t k = i;
    while (k > 0 && text[k - 1] == ' ') --k;
    if (k == i) return {};
    if (k > 0 && text[k - 1] == '.') --k;
    const std::size_t end = k;
    while (k > 0 && word_before(text, k)) k -= static_cast<unsigned char>(text[k - 1]) >= 0x80 ? 2 : 1;
    return text.substr(k, end - k);
}

inline bool capitalised(std::string_view w) {
    if (w.empty()) return false;
    const unsigned char c = w[0];
    const bool upper = is_upper(c) || (c == 0xC3 && w.size() > 1 && static_cast<unsigned char>(w[1]) < 0xA0);
    if (!upper) return false;
    for (std::size_t k = 1; k < w.size(); ++k) {
        const unsigned char b = w[k];
        if (is_lower(b) || (b >= 0xA0 && b <= 0xBF && static_cast<unsigned char>(w[k - 1]) == 0xC3)) return true;
    }
    return false;
}

inline bool same_folded(std::string_view a, std::string_view b) {
    return a.size() == b.size() && starts_folded(a, 0, b);
}

inline bool all_upper(std::string_view w) {
    for (char c : w)
        if (!is_upper(c)) return false;
    return true;
}

// Numbers (text/extended.cpp): the cardinal with its accent; the value of a Roman numeral written
// the usual way, 0 for anything else.
std::string cardinal(std::int64_t n, Agree a);
int roman_value(std::string_view w);

// Letters, codes and addresses (text/extended_words.cpp).
// clang-format off
inline constexpr const char* LETTER_NAMES[26] = {
    "a",  "be",   "ce", "de",  "e",   "efe", "ge",  "hache", "i",   "jota",      "ka",    "ele",       "eme",
    "ene", "o",   "pe", "cu",  "erre", "ese", "te", "u",     "uve", "uve doble", "equis", "i griega", "zeta"};
// clang-format on
std::optional<Read> read_acronym(std::string_view text, std::size_t i);
std::optional<Read> read_acronym_plural(std::string_view text, std::size_t i);
std::optional<Read> read_code(std::string_view text, std::size_t i);
std::optional<Read> read_initials(std::string_view text, std::size_t i);
std::optional<Read> read_url(std::string_view text, std::size_t i);
std::optional<Read> read_email(std::string_view text, std::size_t i);
std::optional<Read> read_path(std::string_view text, std::size_t i);
std::optional<Read> read_command(std::string_view text, std::size_t i);

}  // namespace vorex::text::ext
