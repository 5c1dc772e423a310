// The extended reading: a pass before normalise() that rewrites what people write in everyday
// Spanish (dates, times, money, ordinals, Roman numerals, signed numbers, ranges, units,
// abbreviations, acronyms) into Spanish words. UTF-8 in and out. Touches no run-long state.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "text/front.hpp"  // Dialect

namespace vorex::text {

// The text with every form it can read rewritten into words; every other byte is copied
// unchanged, so a text without any of the forms comes back byte for byte. Digits it leaves (the
// decimals of a measure, a number on its own) are for normalise() to read.
// In es-ES "$" is the dollar ("20 $" -> "veinte dólares"), in es-419 the peso.
std::string read_extended(std::string_view text, Dialect dialect = Dialect::es419);
// The same reading in steps: appends to out the reading of text from `from`, a place where the
// reading of the whole text stands (0, or what an earlier call returned), up to the first such
// place at or after `upto`, and returns that place. Every form is read with the whole text around
// it, so the steps put together give read_extended's bytes.
std::size_t read_extended_upto(std::string& out, std::string_view text, std::size_t from, std::size_t upto,
                               Dialect dialect = Dialect::es419);

// The readers the forms use, for text whose reading is already known (SSML say-as). Words joined
// by single spaces, no trailing space.
// 0 to 999999999 (else empty); feminine: "una", "veintiuna", "doscientas".
std::string cardinal_words(std::int64_t n, bool feminine);
// 1 to 100 (else empty): 3 -> "tercero", feminine "tercera".
std::string ordinal_words(int n, bool feminine);
// "enero" ... "diciembre" for 1 to 12, else empty.
std::string_view month_name(int month);
// The Spanish name of an ASCII letter ('a' or 'A' -> "a", 'w' -> "uve doble"), else empty.
std::string_view letter_name(char c);

}  // namespace vorex::text
