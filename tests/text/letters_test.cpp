// Letter-to-sound and stress of single words.
#include <gtest/gtest.h>

#include <string>

#include "describe.hpp"
#include "text/front.hpp"
#include "text/segments.hpp"

namespace vorex::text {
namespace {

// Letter codes inside words: \1 á, \2 é, \3 í, \4 ó, \5 ú, \6 ü, \7 ñ.
std::string phones_of(std::string_view letters, Dialect dialect = Dialect::es419) {
    FrontBuffers buf;
    Segments seg;
    word(letters, buf, seg, dialect);
    std::string out;
    for (const Segment& s : seg) {
        out += s.sym;
        if (s.stressed) out += '\'';
    }
    return out;
}

// Spain's distinction: z, ce and ci become θ ('c'), nothing else moves, not even the stress of a
// word ending in z; seseo keeps them s.
TEST(Word, DistinctionOfSpain) {
    struct Case {
        const char* word;
        const char* seseo;
        const char* distinction;
    };
    const Case cases[] = {
        {"zapato", "sapa'to", "capa'to"},  {"cielo", "sje'lo", "cje'lo"}, {"cinco", "si'nko", "ci'nko"},
        {"casa", "ka'sa", "ka'sa"},        {"cruz", "kru's", "kru'c"},    {"capaz", "ka'pas", "ka'pac"},
        {"acci\4n", "aksjo'n", "akcjo'n"}, {"sucio", "su'sjo", "su'cjo"},
    };
    for (const auto& [w, seseo, distinction] : cases) {
        EXPECT_EQ(phones_of(w), seseo) << w;
        EXPECT_EQ(phones_of(w, Dialect::esES), distinction) << w;
    }
}

TEST(Word, LettersGlidesAndStress) {
    struct Case {
        const char* word;
        const char* want;  // phones, ' after the stressed vowel
    };
    const Case cases[] = {
        // Worked examples.
        {"casa", "ka'sa"},
        {"ciudad", "sjuDa'D"},
        {"guitarra", "gita'Ra"},
        {"ping\6ino", "pingwi'no"},
        {"queso", "ke'so"},
        {"llave", "Ja'Be"},
        {"examen", "eksa'men"},
        {"hola", "o'la"},
        {"canci\4n", "kansjo'n"},
        {"enviar", "embja'r"},
        // Edge words.
        {"h", ""},
        {"y", "i'"},
        {"xil\4fono", "silo'fono"},
        {"taxi", "ta'ksi"},
        {"perro", "pe'Ro"},
        {"honra", "o'nRa"},
        {"israel", "isRae'l"},
        {"ambos", "a'mbos"},
        {"abogado", "aBoGa'Do"},
        {"cuando", "kwa'ndo"},
        {"pst", "pst"},
        // Glides, and stress read from the final phone.
        {"muy", "mwi'"},
        {"rey", "Re'j"},
        {"pa\3s", "pai's"},
        {"estoy", "esto'j"},
        {"nariz", "na'ris"},
        {"agua", "a'Gwa"},
        {"reir", "Re'jr"},  // unaccented i after a vowel
        {"ma\3z", "mai's"},
        // Soft and hard c and g, silent u, digraphs.
        {"gente", "xe'nte"},
        {"g\3a", "xi'a"},
        {"guerra", "ge'Ra"},
        {"lago", "la'Go"},
        {"tengo", "te'ngo"},
        {"chico", "Ci'ko"},
        {"cena", "se'na"},
        {"cosa", "ko'sa"},
        {"quiso", "ki'so"},
        {"inm\4vil", "immo'Bil"},
        {"aldea", "alde'a"},
        {"alrededor", "alReDeDo'r"},
        {"\7u", "Nu'"},
        {"kiwi", "ki'wi"},
        {"caf\2", "kafe'"},
        {"\1rbol", "a'rBol"},
        {"ra\5l", "Rau'l"},  // the accented u stays a vowel next to a
        {"zapato", "sapa'to"},
        {"yo", "Jo'"},
        {"x", "s"},
        {"ax", "a'ks"},
        // The last accented vowel wins; unknown bytes give nothing.
        {"\1\2", "ae'"},
        {"c#a9sa", "ka'sa"},
    };
    for (const auto& [w, want] : cases) EXPECT_EQ(phones_of(w), want) << "word " << w;
}

TEST(Word, MarksOnlyTheLastSegmentAsWordEndAndAppends) {
    FrontBuffers buf;
    Segments seg;
    pause(seg, 0.4, 1, 0);
    word("sol", buf, seg);
    word("h", buf, seg);  // appends nothing and marks nothing
    EXPECT_EQ(testing::describe(seg), "_0.4q s o' l.");
    word("", buf, seg);
    EXPECT_EQ(testing::describe(seg), "_0.4q s o' l.");
}

TEST(Word, LongWordsAreNotCut) {
    // Every x after the first letter gives two phones: 250 letters can give 499 phones.
    std::string letters(250, 'x');
    letters[1] = 'a';
    FrontBuffers buf;
    Segments seg;
    word(letters, buf, seg);
    ASSERT_EQ(seg.size(), 1u + 1u + 248u * 2u);
    EXPECT_EQ(seg[1].sym, 'a');
    EXPECT_EQ(seg[1].stressed, 1);
    EXPECT_EQ(seg.back().word_end, 1);

    // More than 64 vowels: the stress still falls on the second-to-last one.
    seg.clear();
    word(std::string(200, 'a'), buf, seg);
    ASSERT_EQ(seg.size(), 200u);
    EXPECT_EQ(seg[198].stressed, 1);
    for (int k = 0; k < 200; ++k) EXPECT_EQ(seg[k].stressed, k == 198 ? 1 : 0);
}

}  // namespace
}  // namespace vorex::text
