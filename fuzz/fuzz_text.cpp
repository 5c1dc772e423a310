// Fuzz target for the Spanish text front end: arbitrary bytes through parse, then the segment list
// through the planner. Inputs longer than the cap are refused so that the cost of one input stays
// bounded. Run-long state: every module's, reset before each input.
#include "common.hpp"
#include "prosody/planner.hpp"
#include "text/front.hpp"

namespace {
constexpr std::size_t kMaxInput = 8192;  // bytes
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return -1;
    vorex::test::reset_all();
    vorex::text::parse(vorex::fuzz::as_view(data, size));
    vorex::prosody::plan(1.0);
    return 0;
}
