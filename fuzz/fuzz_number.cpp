// Fuzz target for the decimal number reader shared by every reader of user input. Checks, beyond
// the sanitizers, that the reader stays inside its input, that text without a number reads as 0,
// never NaN, and that re-reading exactly the consumed bytes gives the same value.
// Run-long state: none.
#include <cmath>
#include <cstdlib>
#include <string>

#include "common.hpp"
#include "config/number.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view s = vorex::fuzz::as_view(data, size);
    std::size_t used = 12345;
    const double v = vorex::config::read_number(s, &used);
    if (used > s.size()) std::abort();
    if (std::isnan(v)) std::abort();
    if (used == 0 && v != 0.0) std::abort();
    std::size_t again = 0;
    const double w = vorex::config::read_number(s.substr(0, used), &again);
    if (again != used) std::abort();
    if (!(w == v)) std::abort();
    // The reader without the count gives the same value.
    if (!(vorex::config::read_number(s) == v)) std::abort();
    return 0;
}
