// IPA to spoken segments: each word through the IPA map of sung lyrics (so a word sounds as a song
// sings it), word gaps at spaces, a comma pause where espeak-ng ends a clause, the final pause.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/voice.hpp"
#include "engine/ipa.hpp"
#include "text/segments.hpp"

namespace {

using vorex::text::Segments;

constexpr double kComma = 0.2, kTail = 0.3;

// Segments as "sym[']..." words with pauses as "|" (gap), "," (comma) and "." (final, "?" a question).
std::string shape(const Segments& seg) {
    std::string s;
    for (const vorex::text::Segment& g : seg) {
        if (g.sym != ' ') {
            s += g.sym;
            if (g.stressed) s += '\'';
        } else if (g.pause_len == kTail) {
            s += g.question ? "?" : ".";
        } else {
            s += g.comma ? "," : "|";
        }
    }
    return s;
}

TEST(IpaSpeech, WordsClausesAndTheEnd) {
    const vorex::config::Voice v;
    struct Case {
        const char* ipa;
        bool question;
        const char* want;
    };
    const Case cases[] = {
        {"həlˈəʊ", false, "H@lo'w."},
        {"ɡˈʊd mˈɔːɹnɪŋ", false, "gU'd|mO'LnIM."},
        {"həlˈəʊ\nwˈɜːld\n", true, "H@lo'w,w3'ld?"},
        {"  ", false, ""},
        {"123 ", false, ""},  // nothing the map knows: nothing to speak
    };
    for (const Case& c : cases)
        EXPECT_EQ(shape(vorex::engine::ipa_speech(c.ipa, "en", v, kComma, kTail, c.question)), c.want) << c.ipa;

    // One word is exactly the segments a sung lyric gets, then the final pause.
    Segments sung;
    vorex::engine::ipa_to_seg("ɡˈʊd", "en", v, sung);
    vorex::text::pause(sung, kTail, 0, 0);
    const Segments spoken = vorex::engine::ipa_speech("ɡˈʊd", "en", v, kComma, kTail, false);
    ASSERT_EQ(spoken.size(), sung.size());
    for (std::size_t k = 0; k < sung.size(); ++k) {
        EXPECT_EQ(spoken[k].sym, sung[k].sym);
        EXPECT_EQ(spoken[k].stressed, sung[k].stressed);
        EXPECT_EQ(spoken[k].word_end, sung[k].word_end);
    }
}

}  // namespace
