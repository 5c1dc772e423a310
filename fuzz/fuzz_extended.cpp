// Fuzz target for the extended reading: arbitrary bytes through read_extended, then its result
// through the normaliser. Checks that the result stays in proportion to the input, that valid UTF-8
// stays valid, and that a text with none of the bytes a form starts with comes back unchanged.
// Run-long state: none (both passes are pure).
#include <cstdlib>
#include <string>
#include <string_view>

#include "common.hpp"
#include "text/extended.hpp"
#include "text/front.hpp"

namespace {

constexpr std::size_t kMaxInput = 8192;  // bytes
// The widest reading per input byte is a symbol of a command line: ")" -> "cierra paréntesis ".
constexpr std::size_t kGrowth = 20;
constexpr std::size_t kSlack = 64;

bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = s[i];
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// No digit, capital, '.', '/', '-', '$', byte of 128 and above, nor "siglo" (which a lower-case
// Roman numeral may follow), nor "eeuu" (abbreviations match without case, and this one needs
// none of those bytes): no form can start.
bool formless(std::string_view s) {
    for (unsigned char c : s)
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '.' || c == '/' || c == '-' || c == '$' ||
            c >= 0x80)
            return false;
    return s.find("siglo") == std::string_view::npos && s.find("eeuu") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return -1;
    const std::string_view in = vorex::fuzz::as_view(data, size);
    const std::string out = vorex::text::read_extended(in);
    if (out.size() > kGrowth * in.size() + kSlack) std::abort();
    if (valid_utf8(in) && !valid_utf8(out)) std::abort();
    if (formless(in) && out != in) std::abort();
    (void)vorex::text::normalise(out);
    return 0;
}
