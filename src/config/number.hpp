// Decimal number reader shared by every reader of user input (environment, voice file, song file,
// command line): optional leading white space, an optional sign, digits with an optional '.' and
// fraction, an optional exponent. Reading stops at the first byte that cannot continue the number;
// text without a number reads as 0. No hexadecimal, "inf" or "nan" forms. Touches no state.
#pragma once
#include <cstddef>
#include <string_view>

namespace vorex::config {

// The value of the longest leading part of s that is a decimal number, 0 when there is none.
// A magnitude beyond the range of double reads as +-infinity, as the C library does.
// When used is given, it receives the number of bytes read (0 when there was no number).
double read_number(std::string_view s, std::size_t* used = nullptr);

}  // namespace vorex::config
