// Decimal number reader: validates the accepted grammar by hand, then converts the validated text
// exactly with std::from_chars, which ignores the C locale ('.' is the decimal point even when the
// program that embeds this code sets LC_NUMERIC to a decimal-comma locale).
#include "config/number.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

#include "base/utf8.hpp"

namespace vorex::config {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::size_t skip_digits(std::string_view s, std::size_t i) {
    while (i < s.size() && is_digit(s[i])) ++i;
    return i;
}

// The exponent digits after 'e' as a number, held at +-kExpCap so that it cannot overflow; any
// exponent beyond the cap is out of range for a double whatever the mantissa.
constexpr long kExpCap = 1000000;
long exponent_of(std::string_view e) {
    std::size_t i = 0;
    const bool neg = !e.empty() && e[0] == '-';
    if (!e.empty() && (e[0] == '+' || e[0] == '-')) ++i;
    long v = 0;
    for (; i < e.size(); ++i) v = std::min(kExpCap, v * 10 + (e[i] - '0'));
    return neg ? -v : v;
}

// For a number from_chars found out of range: true when it is too large (it overflows), false when
// too small (it underflows). num is an unsigned validated number with a non-zero digit ("12.5e3").
// The decimal order of its first non-zero digit decides: out-of-range values lie above 1e308 or
// below 1e-323, far from each other.
bool overflows(std::string_view num) {
    const std::size_t e = num.find_first_of("eE");
    const std::string_view mant = num.substr(0, e);
    const long exp = e == std::string_view::npos ? 0 : exponent_of(num.substr(e + 1));
    const std::size_t point = std::min(mant.find('.'), mant.size());
    const std::size_t first = mant.find_first_of("123456789");
    if (first == std::string_view::npos) return false;
    // The order of magnitude is exp plus the place of the first non-zero digit relative to the point.
    const long place = first < point ? static_cast<long>(point - first - 1) : -static_cast<long>(first - point);
    return exp + place > 0;
}

// The value of a validated number (optional sign, digits, point, exponent), as strtod gives it in
// the C locale: correctly rounded; +-infinity beyond the largest double; +-0 below the smallest.
double convert(std::string_view num) {
    const bool neg = num[0] == '-';
    if (num[0] == '+' || num[0] == '-') num.remove_prefix(1);  // from_chars takes no sign of its own
    double v = 0;
    const std::from_chars_result r = std::from_chars(num.data(), num.data() + num.size(), v);
    if (r.ec == std::errc::result_out_of_range) v = overflows(num) ? std::numeric_limits<double>::infinity() : 0.0;
    return neg ? -v : v;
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
    if (used) *used = i;
    return convert(s.substr(start, i - start));
}

}  // namespace vorex::config
