// Bytes of text as every reader of outside input sees them: a text ends at its first NUL byte as a
// C string would, letters and digits are the ASCII ones whatever the locale (case folds only
// A-Z), and a UTF-8 sequence is well formed
// only in its shortest form, without surrogates and up to U+10FFFF. No state.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace vorex {

// s up to its first NUL byte (all of s when it has none).
inline std::string_view until_nul(std::string_view s) { return s.substr(0, s.find('\0')); }

// 'A' to 'Z' as 'a' to 'z'; every other byte as it is.
inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// s with ascii_lower applied to every byte.
inline std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

// '0' to '9'.
inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Length of the well-formed UTF-8 sequence at s[i] (1 to 4), or the length of its longest
// ill-formed prefix as a negative number (-1 to -3): the bytes that one U+FFFD replaces.
inline int utf8_seq(std::string_view s, std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return 1;
    int need = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) need = 1;
    else if (c == 0xE0) need = 2, lo = 0xA0;  // no overlong three-byte form
    else if (c == 0xED) need = 2, hi = 0x9F;  // no U+D800..U+DFFF
    else if (c >= 0xE1 && c <= 0xEF) need = 2;
    else if (c == 0xF0) need = 3, lo = 0x90;  // no overlong four-byte form
    else if (c == 0xF4) need = 3, hi = 0x8F;  // nothing beyond U+10FFFF
    else if (c >= 0xF1 && c <= 0xF3) need = 3;
    else return -1;
    for (int k = 1; k <= need; ++k) {
        if (i + k >= s.size()) return -k;
        const unsigned char b = static_cast<unsigned char>(s[i + k]);
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return -k;
    }
    return need + 1;
}

// Length of the well-formed UTF-8 sequence at s[i], 0 when it is not one.
inline std::size_t utf8_len(std::string_view s, std::size_t i) {
    const int n = utf8_seq(s, i);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// True when all of s is well-formed UTF-8.
inline bool utf8_valid(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = utf8_len(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

}  // namespace vorex
