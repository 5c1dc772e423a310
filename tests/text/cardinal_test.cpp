// The cardinal expander: agreement, the short forms with and without their accent, and the large
// groups (millions, thousands of millions, billions) where a word slips most easily.
#include <gtest/gtest.h>

#include "text/cardinal.hpp"

namespace vorex::text {
namespace {

// Compares cardinal() with exact Spanish strings for chosen numbers and forms, then has
// cardinal_into() write into a buffer that already holds text. The rows fix which parts of a
// number follow the gender of the counted noun, and where the short form of "uno" is due.
TEST(Cardinal, AgreementAndShortForms) {
    struct Row {
        std::int64_t n;
        CardinalForm form;
        const char* want;
    };
    // Feminine agreement reaches the hundreds in front of "mil" but stops at the millions: 1200000
    // with kFem is "un millón doscientas mil", because "millón" is itself a masculine noun.
    const Row rows[] = {
        {0, {}, "cero"},
        {1, {Agree::kAlone, true}, "uno"},
        {1, {Agree::kMasc, true}, "un"},
        {1, {Agree::kFem, true}, "una"},
        {21, {Agree::kMasc, true}, "veintiún"},
        {21, {Agree::kMasc, false}, "veintiun"},
        {21, {Agree::kFem, true}, "veintiuna"},
        {31, {Agree::kMasc, true}, "treinta y un"},
        {201, {Agree::kFem, true}, "doscientas una"},
        {21000, {Agree::kAlone, true}, "veintiún mil"},
        {21000, {Agree::kFem, true}, "veintiuna mil"},
        {1200000, {Agree::kFem, true}, "un millón doscientas mil"},
        {21000000, {Agree::kFem, true}, "veintiún millones"},
        {1000000000, {}, "mil millones"},
        {1500000000, {}, "mil quinientos millones"},
        {21000000000, {}, "veintiún mil millones"},
        {1000000000000, {}, "un billón"},
        {2000001000001, {Agree::kFem, true}, "dos billones un millón una"},
        {kCardinalMax,
         {},
         "novecientos noventa y nueve mil novecientos noventa y nueve billones novecientos noventa y nueve mil "
         "novecientos noventa y nueve millones novecientos noventa y nueve mil novecientos noventa y nueve"},
    };
    for (const auto& [n, form, want] : rows) EXPECT_EQ(cardinal(n, form), want) << n;
}

TEST(Cardinal, IntoAppendsEachWordWithASpace) {
    // The buffer starts with text so that overwriting it would show. The space after the last word
    // stays, unlike in the strings cardinal() returns.
    std::string buf = "x ";
    cardinal_into(buf, 2500000, {});
    EXPECT_EQ(buf, "x dos millones quinientos mil ");
}

}  // namespace
}  // namespace vorex::text
