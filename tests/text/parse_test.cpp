// Segmentation of whole texts: words, pauses and their merging, the question flag, the bytes that
// join or split words, and the pause() rules of the segment list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "describe.hpp"
#include "text/front.hpp"
#include "text/segments.hpp"

namespace vorex::text {
namespace {


void to_stderr(void*, MsgKind, std::string_view line) { std::fwrite(line.data(), 1, line.size(), stderr); }

class Parse : public ::testing::Test {
protected:
    Pauses pauses{0.22, 0.4, 0.1};  // the default voice's PCOMA, PPUNTO, TAIL
    FrontBuffers front;
    Segments seg;
    Messages msgs{to_stderr, nullptr};

    void parse(std::string_view in) { text::parse(in, pauses, front, seg, msgs); }
    std::string describe() const { return testing::describe(seg); }
};

TEST_F(Parse, Texts) {
    struct Case {
        std::string in;
        std::string want;
    };
    const Case cases[] = {
        {"", "_0.1"},
        {"Hola, ¿qué tal?", "o' l a. _0.22c k e'. _0 t a' l. _0.4q"},
        // A '?' anywhere marks every sentence pause and the final one.
        {"Hola. ¿Sí?", "o' l a. _0.4q s i'. _0.4q"},
        {"Ya voy. ¿Bien?", "J a'. _0 b o' j. _0.4q b j e' n. _0.4q"},
        {"Hola. Adiós", "o' l a. _0.4 a D j o' s. _0.1"},
        // Pauses that meet merge: the longer length, the flags added up.
        {"sí... no", "s i'. _0.4 n o'. _0.1"},
        {"sí. , no", "s i'. _0.4c n o'. _0.1"},
        {"sí;\nno!", "s i'. _0.4c n o'. _0.4"},
        {"  sí  ", "s i'. _0.1"},
        {".sí", "_0.4 s i'. _0.1"},
        // Upper case and accented capitals.
        {"ÁRBOL Ñu", "a' r B o l. _0 N u'. _0.1"},
        // C2 pairs vanish and join the letters around them; a final C2 is an ordinary byte.
        {"ca\xC2\xA0sa", "k a' s a. _0.1"},
        {"¡sol!", "s o' l. _0.4"},
        {"sol\xC2", "s o' l. _0.1"},
        // C3 with no letter code ends the word and takes the next byte with it; a final C3 too.
        {"a\xC3\x87"
         "b",
         "a'. _0 b. _0.1"},
        {"a\xC3"
         "bca",
         "a'. _0 k a'. _0.1"},
        {"sol\xC3", "s o' l. _0.1"},
        // Other bytes only separate words.
        {"uno-dos\t(tres)", "u' n o. _0 d o' s. _0 t r e' s. _0.1"},
        {"sé\xE2\x82\xACya", "s e'. _0 J a'. _0.1"},
        // Normalised words are read too.
        {"Sr. Pérez", "s e N o' r. _0 p e' r e s. _0.1"},
        {"1", "u' n o. _0.1"},
        {"h", "_0.1"},
    };
    for (const auto& [in, want] : cases) {
        parse(in);
        EXPECT_EQ(describe(), want) << "text \"" << in << "\"";
    }
}

TEST_F(Parse, PauseLengthsAreTheOnesGivenAtEachCall) {
    parse("a, b. c");
    EXPECT_EQ(describe(), "a'. _0.22c b. _0.4 k. _0.1");

    pauses = Pauses{0.3, 0.5, 0.7};
    parse("a, b. c");
    EXPECT_EQ(describe(), "a'. _0.3c b. _0.5 k. _0.7");

    // A length of 0 or below turns the mark into a plain word gap.
    pauses = Pauses{0, -1, 0};
    parse("a, b? c");
    EXPECT_EQ(describe(), "a'. _0 b. _0 k. _0");
    parse("");
    EXPECT_EQ(describe(), "");
}

TEST_F(Parse, EveryCallStartsAFreshList) {
    parse("Hola, ¿qué tal?");
    parse("sol");
    EXPECT_EQ(describe(), "s o' l. _0.1");
}

TEST_F(Parse, LongWordKeepsItsFirst250Letters) {
    // 250 b, then letters that must be dropped while the word goes on up to the space.
    parse(std::string(250, 'b') + std::string(50, 'a') + " casa");
    ASSERT_EQ(seg.size(), 250u + 1u + 4u + 1u);
    for (int k = 0; k < 250; ++k) {
        EXPECT_EQ(seg[k].sym, k == 0 ? 'b' : 'B') << k;
        EXPECT_EQ(seg[k].stressed, 0) << k;
    }
    EXPECT_EQ(seg[249].word_end, 1);
    const std::string all = describe();
    EXPECT_TRUE(all.ends_with(" B. _0 k a' s a. _0.1")) << all.substr(all.size() - 30);
}

TEST_F(Parse, LongTextGivesAllItsSegments) {
    // 99999 bytes: 50000 one-letter words, far more segments than a fixed list of 20000 would hold.
    std::string text;
    for (int k = 0; k < 49999; ++k) text += "a ";
    text += 'a';
    ASSERT_EQ(text.size(), 99999u);
    parse(text);
    ASSERT_EQ(seg.size(), 100000u);
    for (std::size_t k = 0; k + 1 < seg.size(); ++k) {
        const Segment& s = seg[k];
        ASSERT_EQ(s.sym, k % 2 == 0 ? 'a' : ' ') << k;
    }
    EXPECT_EQ(seg.back().pause_len, 0.1);
}

TEST_F(Parse, LongNormalisedTextIsKeptWhole) {
    // Each '%' becomes 12 bytes: far past 200000 bytes of normalised text, nothing is dropped.
    const std::string text = std::string(20000, '%') + " fin";
    parse(text);
    EXPECT_EQ(front.sx.size(), 20000u * 12u + 4u);
    // Each " por ciento " gives p o r, a gap, s j e n t o and a gap; then f i n and the final pause.
    EXPECT_EQ(seg.size(), 20000u * 11u + 3u + 1u);
}

TEST_F(Parse, ShowPrintsTheNormalisedText) {
    ::testing::internal::CaptureStderr();
    parse("Sr. Pérez, 50%");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    msgs.show = true;
    ::testing::internal::CaptureStderr();
    parse("Sr. Pérez, 50%");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[texto] señor  Pérez, cincuenta  por ciento \n");
}

TEST(Pause, MergesIntoAPauseAtTheEnd) {
    struct Call {
        double len;
        int question, comma;
    };
    struct Case {
        std::vector<Call> calls;
        const char* want;
    };
    const Case cases[] = {
        {{{0.4, 1, 0}}, "_0.4q"},
        {{{0, 0, 0}, {0.22, 0, 1}}, "_0.22c"},
        {{{0.4, 0, 0}, {0.1, 1, 0}}, "_0.4q"},
        {{{0.22, 0, 1}, {0.4, 1, 0}, {0, 0, 0}}, "_0.4qc"},
    };
    for (const auto& c : cases) {
        Segments seg;
        for (const Call& k : c.calls) pause(seg, k.len, k.question, k.comma);
        EXPECT_EQ(testing::describe(seg), c.want);
    }
    // After a phone, a new pause is appended.
    Segments seg;
    FrontBuffers buf;
    pause(seg, 0.1, 0, 0);
    word("a", buf, seg);
    pause(seg, 0.2, 0, 0);
    EXPECT_EQ(testing::describe(seg), "_0.1 a'. _0.2");
}

}  // namespace
}  // namespace vorex::text
