// Fuzz target for the MIDI reader and the conversion behind it: the input is read as a Standard
// MIDI (or karaoke) file and, when it reads, turned into a score and its .tonsel text, all in
// memory. Inputs longer than kMaxInput are refused. No state between inputs.
#include <string>
#include <vector>

#include "common.hpp"
#include "song/import.hpp"

namespace {
constexpr std::size_t kMaxInput = 16384;  // bytes
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorex;
    if (size > kMaxInput) return -1;
    const std::string_view bytes = fuzz::as_view(data, size);
    std::string error;
    const auto score = song::read_score(bytes, "f.mid", {}, error);
    if (!score) return 0;
    std::vector<std::string> warnings;
    (void)song::write_tonsel(*score, {}, warnings, error);
    return 0;
}
