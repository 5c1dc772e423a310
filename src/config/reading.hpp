// The words that switch the extended reading on or off, one rule for VOREX_LECTURA, the batch field
// "lectura" and the server's lectura parameter. Touches no state.
#pragma once
#include <optional>
#include <string_view>

namespace vorex::config {

struct ReadingWord {
    std::string_view word;  // as written, compared exactly
    bool extended;          // true: the extended reading; false: the plain one
};
// clang-format off
inline constexpr ReadingWord kReadingWords[] = {
    {"extendida", true}, {"si", true},  {"sí", true}, {"1", true},
    {"normal", false},   {"no", false}, {"0", false},
};
// clang-format on
// The accepted words, as messages list them.
inline constexpr const char* kReadingWordList = "extendida, si, 1, normal, no o 0";

// The reading a word asks for; nullopt when it is none of kReadingWords.
inline std::optional<bool> reading_of(std::string_view word) {
    for (const ReadingWord& w : kReadingWords)
        if (w.word == word) return w.extended;
    return std::nullopt;
}

}  // namespace vorex::config
