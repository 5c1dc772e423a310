// Fuzz target for the Spanish text front end: arbitrary bytes through parse, then the segment list
// through the planner. Inputs longer than the cap are refused so that the cost of one input stays
// bounded. Each input gets a fresh engine.
#include "common.hpp"
#include "engine/engine.hpp"
#include "prosody/planner.hpp"
#include "text/front.hpp"

namespace {
constexpr std::size_t kMaxInput = 8192;  // bytes
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorex;
    if (size > kMaxInput) return -1;
    engine::Engine e;
    const config::Tuning& tu = e.voice.tuning;
    text::parse(fuzz::as_view(data, size), engine::pauses(tu), e.front, e.segs, e.msgs);
    prosody::plan(e.planner, e.segs, prosody::PlanInput{e.voice.PH, tu, 1.0, {}});
    return 0;
}
