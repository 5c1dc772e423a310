// A bracketed syllable sung as it sounds in its word: the cut of the word's segments at syllable
// bounds (onsets, clusters, glides), the stress left only where the word has it, and lyrics
// without a well-formed mark left exactly as written.
#include <gtest/gtest.h>

#include <string>

#include "config/voice.hpp"
#include "engine/engine.hpp"
#include "song/syllable.hpp"
#include "text/front.hpp"

namespace {

using namespace vorex;

struct Sung {
    std::string syms;  // the symbols kept, pauses dropped
    bool stressed;     // a kept vowel carries the word's stress
};

// The segments of lyric as the song engine builds them for a marked Spanish syllable.
Sung sing(const std::string& lyric) {
    const config::Voice v;
    text::FrontBuffers buf;
    text::Segments part, seg;
    const song::SylMark mk = song::split_mark(lyric);
    EXPECT_TRUE(mk.marked) << lyric;
    text::parse(mk.before, engine::pauses(v.tuning), buf, part, {});
    const int first = mk.before.empty() ? 0 : song::count_vowels(v.PH, part);
    text::parse(mk.syl, engine::pauses(v.tuning), buf, part, {});
    const int count = std::max(1, song::count_vowels(v.PH, part));
    text::parse(mk.before + mk.syl + mk.after, engine::pauses(v.tuning), buf, seg, {});
    EXPECT_TRUE(song::keep_syllables(v.PH, seg, first, count)) << lyric;
    Sung out{"", false};
    for (const text::Segment& s : seg) {
        if (s.sym != ' ') out.syms.push_back(s.sym);
        out.stressed = out.stressed || s.stressed;
    }
    return out;
}

TEST(Syllable, SungAsInItsWord) {
    const struct {
        const char* lyric;
        const char* syms;
        bool stressed;
    } cases[] = {
        {"ca[ra]", "ra", false},                             // a tap inside the word, and unstressed
        {"[ca]ra", "ka", true},   {"[ra]ta", "Ra", true},    // a trill at the start of the word
        {"pe[rro]", "Ro", false}, {"o[tro]", "tro", false},  // a stop with r opens the syllable together
        {"[o]tro", "o", true},    {"a[gua]", "Gwa", false},  // the glide goes with its vowel
        {"[rei]na", "Rej", true}, {"rei[na]", "na", false}, {"can[ción]", "sjon", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lyric);
        const Sung s = sing(c.lyric);
        EXPECT_EQ(s.syms, c.syms);
        EXPECT_EQ(s.stressed, c.stressed);
    }
}

TEST(Syllable, UnmarkedLyricsStayAsWritten) {
    for (const char* lyric : {"hola", "a[b", "a]b[c", "[]x", "a[b]c[d]"}) {
        const song::SylMark m = song::split_mark(lyric);
        EXPECT_FALSE(m.marked) << lyric;
        EXPECT_EQ(m.syl, lyric);
    }
    const song::SylMark m = song::split_mark("ma[ña]na");
    EXPECT_EQ(m.before + "|" + m.syl + "|" + m.after, "ma|ña|na");
}

TEST(Syllable, TooFewVowelsLeavesTheWord) {
    const config::Voice v;
    text::FrontBuffers buf;
    text::Segments seg;
    text::parse("sol", engine::pauses(v.tuning), buf, seg, {});
    const text::Segments before = seg;
    EXPECT_FALSE(song::keep_syllables(v.PH, seg, 1, 1));
    EXPECT_EQ(seg.size(), before.size());
}

}  // namespace
