// Normalisation of Spanish text: digits become number words, a few abbreviations followed by '.'
// and six symbols become words; every other byte is copied. UTF-8 bytes in and out. Touches no
// run-long state (the caller owns the output buffer).
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "text/abbreviations.hpp"
#include "text/cardinal.hpp"
#include "text/front.hpp"
#include "text/number_words.hpp"

namespace vorex::text {
namespace {


// Symbols read as words; the symbol itself is not copied.
struct Symbol {
    char sym;
    const char* words;
};
// clang-format off
inline constexpr Symbol SYMBOLS[] = {{'$', " pesos "}, {'%', " por ciento "}, {'&', " y "},
                                     {'+', " más "},   {'=', " igual a "},    {'@', " arroba "},
                                     {0, nullptr}};
// clang-format on

// Values from 10^9 up are read as "un número enorme"; accumulation stops there, so a run of any
// length cannot overflow.
constexpr std::int64_t kEnormous = 1000000000;
constexpr std::size_t kAbbrevMax = 15;  // letters compared against the abbreviations
// Bytes from a step's start that it may look at: the letters of an abbreviation, its '.' and the
// byte after it.
constexpr std::size_t kStepAhead = kAbbrevMax + 2;
// Bytes past the end of a number's reading that it may look at (a thousands dot and three digits,
// and the byte after them).
constexpr std::size_t kNumberAhead = 5;

bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Words of a whole value: "2500000" -> "dos millones quinientos mil ", with the plain short forms
// ("veintiun mil"); from 10^9 up "un número enorme ".
void number_words(std::string& buf, std::int64_t value) {
    if (value >= kEnormous) {
        buf += "un número enorme ";
        return;
    }
    cardinal_into(buf, value, {Agree::kAlone, false});
}

// A number starting at text[i] (a digit): its words, then any decimals digit by digit
// ("3,14" -> "tres coma uno cuatro "). Returns the index where scanning goes on.
std::size_t read_number(std::string& sx, std::string_view text, std::size_t i) {
    const std::size_t L = text.size();
    std::int64_t value = 0;
    std::size_t j = i;
    while (j < L) {
        const unsigned char c = text[j];
        if (is_digit(c)) {
            if (value < kEnormous) value = value * 10 + (c - '0');
            ++j;
        } else if (thousands_dot(text, j)) {
            ++j;
        } else {
            break;
        }
    }
    number_words(sx, value);
    if (j + 1 < L && (text[j] == ',' || text[j] == '.') && is_digit(text[j + 1])) {
        sx += "coma ";
        ++j;
        while (j < L && is_digit(text[j])) {
            sx += U[text[j] - '0'];
            sx += ' ';
            ++j;
        }
    }
    return j;
}

// written is the lower-case letters and a final '.': "Sra." for "sra".
bool spelt_by(std::string_view written, std::string_view letters) {
    if (written.size() != letters.size() + 1 || written.back() != '.') return false;
    for (std::size_t k = 0; k < letters.size(); ++k)
        if (ascii_lower(written[k]) != letters[k]) return false;
    return true;
}

// A letter at a word start: "Sr. " -> "señor ". Returns the index after the '.', or i when the
// letters are no abbreviation.
std::size_t read_abbrev(std::string& sx, std::string_view text, std::size_t i) {
    const std::size_t L = text.size();
    char ab[kAbbrevMax];
    std::size_t k = 0;
    std::size_t j = i;
    while (j < L && is_letter(text[j]) && k < kAbbrevMax) ab[k++] = ascii_lower(text[j++]);
    if (j >= L || text[j] != '.') return i;
    if (j + 1 < L && text[j + 1] != ' ') return i;
    const std::string_view letters(ab, k);
    for (const Abbrev& a : ABBREVS) {
        if (a.in != AbbrevIn::extended && spelt_by(a.written, letters)) {
            sx += a.words;
            sx += ' ';
            return j + 1;
        }
    }
    return i;
}

const char* symbol_words(unsigned char c) {
    for (const Symbol* s = SYMBOLS; s->words; ++s)
        if (static_cast<unsigned char>(s->sym) == c) return s->words;
    return nullptr;
}

// One step of the reading at text[i]: a number, an abbreviation, a symbol or one byte, appended
// to sx. Returns the index where the reading goes on. Looks at text[i - 1] and at most at
// text[i + kStepAhead - 1] or, for a number, at the bytes up to the index it returns and at most
// kNumberAhead - 1 bytes past it.
std::size_t normalise_step(std::string& sx, std::string_view text, std::size_t i, Dialect dialect) {
    const unsigned char c = text[i];
    if (is_digit(c)) return read_number(sx, text, i);
    if (is_letter(c) && (i == 0 || !is_letter(text[i - 1]))) {
        const std::size_t next = read_abbrev(sx, text, i);
        if (next != i) return next;
    }
    if (c == '$' && dialect == Dialect::esES) {
        sx += " dólares ";
    } else if (const char* w = symbol_words(c)) {
        sx += w;
    } else {
        sx += static_cast<char>(c);
    }
    return i + 1;
}

}  // namespace

void normalise_into(std::string& sx, std::string_view text, Dialect dialect) {
    sx.clear();
    normalise_upto(sx, until_nul(text), 0, true, dialect);
}

std::size_t normalise_upto(std::string& sx, std::string_view text, std::size_t from, bool whole, Dialect dialect) {
    const std::size_t L = text.size();
    std::size_t i = from;
    while (i < L) {
        // A step that looks further than the end of a text that goes on may read otherwise later.
        if (!whole && i + kStepAhead > L) return i;
        const std::size_t before = sx.size();
        const std::size_t next = normalise_step(sx, text, i, dialect);
        if (!whole && next + kNumberAhead > L) {
            sx.resize(before);
            return i;
        }
        i = next;
    }
    return i;
}

std::string normalise(std::string_view text, Dialect dialect) {
    std::string sx;
    normalise_into(sx, text, dialect);
    return sx;
}

}  // namespace vorex::text
