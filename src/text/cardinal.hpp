// Spanish cardinal numbers in words: the one expander that the normaliser and the extended reading
// call. Agreement with the noun counted and the written accent of the short forms are options.
// Words each followed by one space (cardinal_into) or joined by single spaces (cardinal). Pure.
#pragma once
#include <cstdint>
#include <string>

namespace vorex::text {

// The noun a number counts: none ("uno", "veintiuno"), a masculine one ("un", "veintiún") or a
// feminine one ("una", "veintiuna", "doscientas").
enum class Agree { kAlone, kMasc, kFem };

struct CardinalForm {
    Agree agree = Agree::kAlone;  // agreement of the last group and of the thousands before it
    bool accent = true;           // "veintiún" as written today; false: "veintiun" (the plain reading)
};

// Below a thousand billions: the largest value the words cover.
inline constexpr std::int64_t kCardinalMax = 999999999999999999;

// Appends the words of n (0 to kCardinalMax), each followed by one space: 21000000 -> "veintiún
// millones ", 1500000000 -> "mil quinientos millones ", 1200000 (kFem) -> "un millón doscientas
// mil ". Millions and billions are masculine whatever is counted.
void cardinal_into(std::string& buf, std::int64_t n, CardinalForm form);
// The same words joined by single spaces, without the final one.
std::string cardinal(std::int64_t n, CardinalForm form);

}  // namespace vorex::text
