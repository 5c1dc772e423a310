// Phoneme table: lookup by symbol (case-sensitive, first match, never the pause or the byte 0),
// uniqueness of the symbols, and a voice's own table after a patch.
#include "config/phoneme.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace vorex::config;

namespace {
struct PhonemeTest : ::testing::Test {
    PhonemeTable PH = PH_DEFAULT;
};
}  // namespace

TEST_F(PhonemeTest, LookupIsCaseSensitiveAndFindsTheRow) {
    struct Case {
        char sym;
        int row;
        char cls;
    };
    // clang-format off
    constexpr Case cases[] = {
        {'a', 0, 'V'},  {'n', 8, 'N'},  {'N', 9, 'N'},  {'r', 11, 'T'}, {'R', 12, 'R'},
        {'s', 13, 'F'}, {'S', 42, 'F'}, {'h', 17, 'F'}, {'H', 46, 'H'}, {'t', 19, 'S'},
        {'T', 41, 'F'}, {'g', 23, 'S'}, {'G', 26, 'A'}, {'l', 10, 'L'}, {'L', 45, 'L'},
        {'z', 40, 'F'}, {'Z', 47, 'C'}, {'C', 27, 'C'}, {'@', 36, 'V'}, {'3', 37, 'V'},
        {'c', 48, 'F'},
    };
    // clang-format on
    for (const Case& c : cases) {
        const Phoneme* p = lookup(PH, c.sym);
        ASSERT_NE(p, nullptr) << c.sym;
        EXPECT_EQ(p, &PH[c.row]) << c.sym;
        EXPECT_EQ(p->cls, c.cls) << c.sym;
    }
}

TEST_F(PhonemeTest, LookupMissesPauseTerminatorAndUnknownBytes) {
    for (char c : {' ', '\0', 'y', 'K', 'q', '?', '\x01', '\xff'}) EXPECT_EQ(lookup(PH, c), nullptr) << int(c);
}

TEST_F(PhonemeTest, SymbolsAreUniqueAndRowsWellFormed) {
    std::set<char> seen;
    for (const Phoneme& p : PH_DEFAULT) {
        EXPECT_TRUE(seen.insert(p.sym).second) << "duplicate " << p.sym;
        EXPECT_NE(std::string("VGNLTRFSACH").find(p.cls), std::string::npos) << p.sym;
        EXPECT_EQ(p.fz != 0, p.cls == 'N') << p.sym;  // only nasals carry an anti-resonance
    }
    // The silent h: zero duration, no noise.
    EXPECT_EQ(PH_DEFAULT[17].dur, 0);
    EXPECT_EQ(PH_DEFAULT[17].af, 0);
}

TEST_F(PhonemeTest, PatchedRowIsSeenByLookupAndTheDefaultsStay) {
    PH[0].f1 = 700;
    PH[0].dur = 0.2;
    EXPECT_EQ(lookup(PH, 'a')->f1, 700);
    EXPECT_EQ(lookup(PH_DEFAULT, 'a')->f1, 840);
    EXPECT_EQ(lookup(PH_DEFAULT, 'a')->dur, 0.105);
}
