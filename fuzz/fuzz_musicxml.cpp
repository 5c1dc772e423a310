// Fuzz target for the MusicXML reader (plain XML and .mxl archives, through expat and libzip) and
// the conversion behind it, all in memory: the input is read as a score and, when it reads,
// written as .tonsel text. Inputs longer than kMaxInput are refused. No state between inputs.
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
    song::ImportOptions opt;
    opt.verse = 1 + static_cast<int>(size % 2);  // odd inputs sing the second verse
    const auto score = song::musicxml_score(bytes, "f.musicxml", opt, error);
    if (!score) return 0;
    std::vector<std::string> warnings;
    (void)song::write_tonsel(*score, opt, warnings, error);
    return 0;
}
