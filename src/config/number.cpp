// Decimal number reader: validates the accepted grammar by hand, then converts exactly with strtod
// (the program never changes the C locale, so '.' is the decimal point).
#include "config/number.hpp"

#include <cstdlib>
#include <string>

namespace vorex::config {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::size_t skip_digits(std::string_view s, std::size_t i) {
    while (i < s.size() && is_digit(s[i])) ++i;
    return i;
}

}  // namespace

double read_number(std::string_view s, std::size_t* used) {
    if (used) *used = 0;
    std::size_t i = 0;
    while (i < s.size() && is_space(s[i])) ++i;
    const std::size_t start = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t int_begin = i;
    i = skip_digits(s, i);
    std::size_t ndigits = i - int_begin;
    if (i < s.size() && s[i] == '.') {
        const std::size_t frac_end = skip_digits(s, i + 1);
        ndigits += frac_end - (i + 1);
        if (ndigits > 0) i = frac_end;
    }
    if (ndigits == 0) return 0.0;
    // "1e5", "1e+5", "1e-5"; an 'e' without digits after it is not part of the number.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        const std::size_t exp_end = skip_digits(s, j);
        if (exp_end > j) i = exp_end;
    }
    const std::string text(s.substr(start, i - start));
    if (used) *used = i;
    return std::strtod(text.c_str(), nullptr);
}

}  // namespace vorex::config
