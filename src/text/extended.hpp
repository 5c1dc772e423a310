// The extended reading: a pass before normalise() that rewrites what people write in everyday
// Spanish (dates, times, money, ordinals, Roman numerals, signed numbers, ranges, units,
// abbreviations, acronyms) into Spanish words. UTF-8 in and out. Touches no run-long state.
#pragma once
#include <string>
#include <string_view>

#include "text/front.hpp"  // Dialect

namespace vorex::text {

// The text with every form it can read rewritten into words; every other byte is copied
// unchanged, so a text without any of the forms comes back byte for byte. Digits it leaves (the
// decimals of a measure, a number on its own) are for normalise() to read.
// In es-ES "$" is the dollar ("20 $" -> "veinte dólares"), in es-419 the peso.
std::string read_extended(std::string_view text, Dialect dialect = Dialect::es419);

}  // namespace vorex::text
