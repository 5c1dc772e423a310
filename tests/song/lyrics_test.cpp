// Lyrics to phonemes: flag splitting, the IPA maps of both singing voices, Spanish spelling, and the
// espeak-ng calls, checked against a stand-in script (tests/song/data/espeak-ng) placed first on PATH
// and, when it is installed, against the real program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "config/phoneme.hpp"
#include "config/tuning.hpp"
#include "song/lyrics.hpp"
#include "support/run.hpp"
#include "text/segments.hpp"

namespace {

using vorex::text::Segment;

const char* const kFakeVars[] = {"FAKE_ESPEAK_LOG", "FAKE_ESPEAK_VOICES", "FAKE_ESPEAK_IPA", "FAKE_ESPEAK_BIG",
                                 "FAKE_ESPEAK_EXIT"};

void to_stderr(void*, vorex::MsgKind, std::string_view line) { std::fwrite(line.data(), 1, line.size(), stderr); }

// Segments as "sym" plus markers: ' stressed, ~ no_stretch, # word_end; any other field set is
// shown as ! so that it cannot go unnoticed.
std::string show(const std::vector<Segment>& seg) {
    std::string s;
    for (const Segment& g : seg) {
        if (!s.empty()) s += ' ';
        s += g.sym;
        if (g.stressed) s += '\'';
        if (g.no_stretch) s += '~';
        if (g.word_end) s += '#';
        if (g.pause_len != 0 || g.question || g.comma) s += '!';
    }
    return s;
}

class Lyrics : public ::testing::Test {
protected:
    void SetUp() override {
        const char* p = std::getenv("PATH");
        old_path_ = p ? p : "";
    }
    void TearDown() override {
        setenv("PATH", old_path_.c_str(), 1);
        for (const char* v : kFakeVars) unsetenv(v);
    }
    std::string segs_of(std::string_view ipa) {
        ipa_to_seg(ipa);
        return show(seg);
    }
    void ipa_to_seg(std::string_view ipa) { vorex::song::ipa_to_seg(ipa, lang, voice, seg); }
    // The stand-in espeak-ng comes first on PATH; its arguments go to log().
    void use_stand_in() {
        setenv("PATH", (std::string(VOREX_TEST_DATA) + ":" + old_path_).c_str(), 1);
        setenv("FAKE_ESPEAK_LOG", log().c_str(), 1);
    }
    // A PATH on which no espeak-ng can be found.
    void hide_espeak() { setenv("PATH", dir_.path().c_str(), 1); }
    std::string log() const { return dir_.file("args"); }
    // The arguments of the last stand-in call (empty when it was not called).
    std::vector<std::string> logged_args() const {
        std::ifstream in(log(), std::ios::binary);
        const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> args;
        std::string cur;
        for (const char c : all) {
            if (c == '\0') {
                args.push_back(cur);
                cur.clear();
            } else {
                cur.push_back(c);
            }
        }
        return args;
    }

    vorex::test::TempDir dir_;
    std::string old_path_;
    vorex::song::LyricState lyric_state;
    vorex::config::Voice voice;
    vorex::text::Segments seg;
    std::string lang;  // language of the IPA being converted
    vorex::Messages msgs{to_stderr, nullptr};
};

// ---- pick_lang ----

TEST_F(Lyrics, PickLangSplitsCodeAndLyricWithBuiltInCodes) {
    hide_espeak();
    struct Case {
        const char* flag;
        const char* code;
        const char* lyric;
    };
    const Case cases[] = {
        {"voz_pt_ola", "pt", "ola"},
        {"voz_cmn_ni_hao", "cmn", "ni_hao"},
        {"voz_hola", "es", "hola"},
        {"voz_xx_hola", "es", "xx_hola"},
        {"voz_en_hello_world", "en", "hello_world"},
        {"voz_es_", "es", ""},
        {"voz_en", "es", "en"},  // a code needs the "_" after it
        {"voz_", "es", ""},
    };
    for (const Case& c : cases) {
        const auto got = vorex::song::pick_lang(lyric_state, c.flag);
        EXPECT_EQ(got.code, c.code) << c.flag;
        EXPECT_EQ(got.lyric, c.lyric) << c.flag;
    }
    EXPECT_EQ(lyric_state.nlangs, 65);
}

TEST_F(Lyrics, PickLangPrefersTheLongestCode) {
    lyric_state.langs = {"ab", "ab_cd", "zz"};
    lyric_state.nlangs = 3;
    auto got = vorex::song::pick_lang(lyric_state, "voz_ab_cd_la");
    EXPECT_EQ(got.code, "ab_cd");
    EXPECT_EQ(got.lyric, "la");
    got = vorex::song::pick_lang(lyric_state, "voz_ab_ce_la");
    EXPECT_EQ(got.code, "ab");
    EXPECT_EQ(got.lyric, "ce_la");
}

// ---- ipa_to_seg ----

TEST_F(Lyrics, IpaToSegMapsIpaOntoPhonemes) {
    struct Case {
        const char* ipa;
        const char* want;
    };
    const Case cases[] = {
        {"hɛˈloʊ", "H E l o' w#"},
        {"ɪə", "I @~#"},  // the glide of a centring diphthong keeps its length
        {"ˈɪə", "I' @~#"},
        {"ˈtɑːk", "t P' k#"},    // stress waits for the next vowel
        {"tʃaɪ", "C a j#"},      // two-character strings win over their first character
        {"aː", "a#"},            // a lone length mark is skipped
        {"gɡ", "g g#"},          // ASCII g and IPA script g
        {"ha ˌlo", "H a l o#"},  // spaces and secondary stress are passed over
        {"(en)hɛ(fr)", "H E#"},  // language switches are not sung
        {"((a)b)c", "k#"},
        {")a", "a#"},  // an unmatched ")" does not go below 0
        {"y", "i#"},
        {"", ""},
        {"ˈ", ""},
        {"12,!", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(segs_of(c.ipa), c.want) << c.ipa;
}

TEST_F(Lyrics, IpaToSegPalatalGlide) {
    struct Case {
        double ipap;
        const char* ipa;
        const char* want;
    };
    const Case cases[] = {
        {1, "bʲo", "b j o#"},     {0, "bʲo", "b o#"},     {0.5, "bʲo", "b j o#"},
        {0.49, "bʲo", "b o#"},    {1, "bʲˈo", "b j o'#"},  // looks past the stress mark without taking it
        {1, "bʲˌo", "b j o#"},    {1, "bʲt", "b t#"},      // no vowel follows
        {1, "aʲo", "a o#"},                                // after a vowel
        {1, "jʲo", "j o#"},                                // after a glide
        {1, "ʲo", "o#"},                                   // nothing before it
        {1, "bʲɪə", "b j I @~#"},                          // the first symbol of the next string decides
        {1, "bʲ", "b#"},
    };
    for (const Case& c : cases) {
        voice.tuning.IPAP = c.ipap;
        EXPECT_EQ(segs_of(c.ipa), c.want) << c.ipa << " IPAP=" << c.ipap;
    }
}

TEST_F(Lyrics, IpaToSegRussianY) {
    struct Case {
        const char* lang;
        double ipay;
        const char* ipa;
        const char* want;
    };
    const Case cases[] = {
        {"ru", 1, "y", "1#"}, {"ru", 1, "my", "m 1#"}, {"ru-ru", 1, "y", "1#"}, {"ru", 0, "y", "i#"},
        {"en", 1, "y", "i#"}, {"", 1, "y", "i#"},      {"ru", 1, "ʏ", "I#"},  // only the letter y itself
    };
    for (const Case& c : cases) {
        lang = c.lang;
        voice.tuning.IPAY = c.ipay;
        EXPECT_EQ(segs_of(c.ipa), c.want) << c.lang << " IPAY=" << c.ipay;
    }
}

TEST_F(Lyrics, IpaToSegRebuildsTheList) {
    ipa_to_seg("aaaa");
    ipa_to_seg("o");
    EXPECT_EQ(show(seg), "o#");
}

// ---- ipa_to_letters and es_letters ----

TEST_F(Lyrics, IpaToLettersMapsCharactersToLetters) {
    struct Case {
        const char* ipa;
        const char* want;
    };
    const Case cases[] = {
        {"hɛˈloʊ", "helou"},
        {"(en)", "en"},  // parentheses get no special treatment
        {"tʃˈiːz ‿ ðə.kæt|1\n\t", "tsisdekat"},
        {"a\xCC\x83\xCD\xAFˌkʰʷ", "ak"},  // combining marks and modifier letters are passed
        {"äɶɝʙʔʕħ", "aaerthh"},
        {"ɡgɣ", "ggg"},
        {"€☺()!", ""},  // characters without a letter
    };
    for (const Case& c : cases) EXPECT_EQ(vorex::song::ipa_to_letters(c.ipa), c.want) << c.ipa;
    EXPECT_EQ(vorex::song::ipa_to_letters(std::string(600, 'a')), std::string(500, 'a'));
}

TEST_F(Lyrics, EsLettersSpellsBySpanishRules) {
    struct Case {
        const char* lyric;
        const char* want;
    };
    const Case cases[] = {
        {"chaqueta", "tsaketa"},
        {"guitarra", "gitara"},
        {"CHAQUETA", "tsaketa"},
        {"llave_de_zorro", "yabedesoro"},
        {"hoja", "oxa"},
        {"voy", "boi"},
        {"casa", "kasa"},
        {"camión", "kamion"},
        {"ÁÉÍÓÚÜÑáéíóúüñ", "aeiouunaeiouun"},
        {"¿qué?", "ke"},
        {"àç", ""},  // other Latin-1 letters give nothing
        {"1, 2; яx€w", "xw"},
    };
    for (const Case& c : cases) EXPECT_EQ(vorex::song::es_letters(c.lyric), c.want) << c.lyric;
}

TEST_F(Lyrics, EsLettersStopsAtFiveHundredButKeepsAPair) {
    EXPECT_EQ(vorex::song::es_letters(std::string(600, 'a')), std::string(500, 'a'));
    EXPECT_EQ(vorex::song::es_letters(std::string(499, 'a') + "cha"), std::string(499, 'a') + "ts");
    EXPECT_EQ(vorex::song::es_letters(std::string(500, 'a') + "ch"), std::string(500, 'a'));
}

// Texts whose last character is cut short: read from an exactly sized heap buffer so that any step
// past the end shows under AddressSanitizer.
TEST_F(Lyrics, TruncatedUtf8AtTheEndStaysInside) {
    const std::string tails[] = {"\xC3", "\xCA", "\xCC", "\xE2\x80", "\xF0", "\xF0\x9F\x98", "\x80"};
    for (const std::string& tail : tails) {
        for (const std::string& head : {std::string(), std::string("ch"), std::string("a")}) {
            const std::string text = head + tail;
            const std::vector<char> buf(text.begin(), text.end());
            const std::string_view v(buf.data(), buf.size());
            ipa_to_seg(v);
            EXPECT_EQ(show(seg), head.empty() ? "" : head == "a" ? "a#" : "k H#");
            EXPECT_EQ(vorex::song::ipa_to_letters(v), head == "ch" ? "kh" : head);
            EXPECT_EQ(vorex::song::es_letters(v), head == "ch" ? "ts" : head);
        }
    }
}

// ---- warnings ----

TEST_F(Lyrics, WarningsArePrintedOncePerRun) {
    testing::internal::CaptureStderr();
    vorex::song::warn_vorex(lyric_state, msgs, "en");
    vorex::song::warn_vorex(lyric_state, msgs, "ru");
    vorex::song::warn_orquil(lyric_state, msgs);
    vorex::song::warn_orquil(lyric_state, msgs);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "aviso: espeak-ng no disponible para 'en'; uso reglas del espanol\n"
              "aviso: espeak-ng no disponible; fonemas por reglas del espanol\n");
    lyric_state = {};
    testing::internal::CaptureStderr();
    vorex::song::warn_vorex(lyric_state, msgs, "ru");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "aviso: espeak-ng no disponible para 'ru'; uso reglas del espanol\n");
}

// ---- espeak-ng calls, with the stand-in ----

TEST_F(Lyrics, IpaFetchPassesTheLyricAsOneArgumentWithoutAShell) {
    use_stand_in();
    const std::string marker = dir_.file("hecho");
    const std::string lyric = "don't \"x\" $(touch " + marker + ") `touch " + marker + "`; touch " + marker +
                              " | cat > " + marker + " & \\ 'a'\n*";
    std::string ipa;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(vorex::song::ipa_fetch("en", lyric, ipa));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // the child's errors are discarded
    EXPECT_EQ(ipa, "hɛˈloʊ");
    EXPECT_EQ(logged_args(), (std::vector<std::string>{"-q", "--ipa", "-v", "en", "--", lyric}));
    EXPECT_NE(access(marker.c_str(), F_OK), 0) << "the lyric was run as a command";
}

TEST_F(Lyrics, IpaFetchFiltersTheLanguageCode) {
    use_stand_in();
    struct Case {
        const char* code;
        const char* want;
    };
    const Case cases[] = {
        {"en-us", "en-us"}, {"e;n$(x) -'Us", "enx-Us"}, {"abcdefghijklmnopq", "abcdefghijklmn"}, {"ру", ""}, {"", ""},
    };
    std::string ipa;
    for (const Case& c : cases) {
        vorex::song::ipa_fetch(c.code, "la", ipa);
        const auto args = logged_args();
        ASSERT_EQ(args.size(), 6u) << c.code;
        EXPECT_EQ(args[3], c.want) << c.code;
        EXPECT_EQ(args[4], "--");
    }
}

TEST_F(Lyrics, IpaFetchCutsALongLyricNeverSplittingAQuote) {
    use_stand_in();
    struct Case {
        std::string lyric;
        std::string want;
    };
    const Case cases[] = {
        {std::string(2000, 'a'), std::string(1080, 'a')},
        {std::string(1079, 'a'), std::string(1079, 'a')},
        {std::string(300, '\''), std::string(270, '\'')},  // a quote counts as 4 bytes
        {std::string(1078, 'a') + "'b", std::string(1078, 'a') + "'"},
        {std::string("ab\0cd", 5), "ab"},  // text ends at a NUL byte
    };
    std::string ipa;
    for (const Case& c : cases) {
        vorex::song::ipa_fetch("en", c.lyric, ipa);
        const auto args = logged_args();
        ASSERT_EQ(args.size(), 6u);
        EXPECT_EQ(args[5], c.want) << "length " << c.lyric.size();
    }
}

TEST_F(Lyrics, IpaFetchFailsWithoutOutputOrSuccess) {
    use_stand_in();
    std::string ipa;
    setenv("FAKE_ESPEAK_EXIT", "3", 1);
    EXPECT_FALSE(vorex::song::ipa_fetch("en", "hello", ipa)) << "failing exit status";
    unsetenv("FAKE_ESPEAK_EXIT");
    setenv("FAKE_ESPEAK_IPA", "", 1);
    EXPECT_FALSE(vorex::song::ipa_fetch("en", "hello", ipa)) << "no output";
    EXPECT_EQ(ipa, "");
    hide_espeak();
    ipa = "viejo";
    EXPECT_FALSE(vorex::song::ipa_fetch("en", "hello", ipa)) << "program missing";
    EXPECT_EQ(ipa, "");
}

TEST_F(Lyrics, IpaFetchKeepsTheFirst4095BytesAndDrainsTheRest) {
    use_stand_in();
    setenv("FAKE_ESPEAK_BIG", "300000", 1);  // far beyond a pipe's buffer: a child left unread blocks
    std::string ipa;
    EXPECT_TRUE(vorex::song::ipa_fetch("en", "la", ipa));
    EXPECT_EQ(ipa, std::string(4095, 'a'));
}

// A song run asks espeak-ng once per language and lyric: the answer is given again for the same
// pair, a new lyric or language asks, and a failure is not kept.
TEST_F(Lyrics, IpaLookupAsksOncePerLanguageAndLyric) {
    use_stand_in();
    std::string ipa;
    ASSERT_TRUE(vorex::song::ipa_lookup(lyric_state, "en", "hello", ipa));
    EXPECT_EQ(ipa, "hɛˈloʊ");
    setenv("FAKE_ESPEAK_IPA", "otra", 1);
    ASSERT_TRUE(vorex::song::ipa_lookup(lyric_state, "en", "hello", ipa));
    EXPECT_EQ(ipa, "hɛˈloʊ") << "asked again";
    for (const auto& [code, lyric] :
         {std::pair{"en", "hello2"}, std::pair{"en-us", "hello"}, std::pair{"e", "nhello"}}) {
        ipa.clear();
        ASSERT_TRUE(vorex::song::ipa_lookup(lyric_state, code, lyric, ipa)) << code << " " << lyric;
        EXPECT_EQ(ipa, "otra") << code << " " << lyric;
    }
    setenv("FAKE_ESPEAK_EXIT", "3", 1);
    EXPECT_FALSE(vorex::song::ipa_lookup(lyric_state, "de", "hallo", ipa));
    unsetenv("FAKE_ESPEAK_EXIT");
    ASSERT_TRUE(vorex::song::ipa_lookup(lyric_state, "de", "hallo", ipa));
    EXPECT_EQ(ipa, "otra");
    EXPECT_EQ(lyric_state.ipa.size(), 5u);
}

TEST_F(Lyrics, LoadLangsReadsTheVoiceList) {
    use_stand_in();
    const std::string voices =
        "Pty Language Age/Gender VoiceName File Other Languages\n"
        " 5  en-us   --/M English_(America) gmw/en-US\n"
        " 5  en      --/M English gmw/en\n"
        " 5\tpt-br\t--/M Portuguese\n"
        "\r\n"
        "5\n"
        " 5  abcdefghijklmnop --/M Long\n"
        " 5  abcdefghijk-x --/M Long\n"
        " 5  -xx --/M Dash\n"
        "1 " +
        std::string(509, 'x') +
        " 7 qq\n"                // a line over 511 bytes reads as two
        " 5  cmn --/M Chinese";  // last line without a line feed
    setenv("FAKE_ESPEAK_VOICES", dir_.write("voices", voices).c_str(), 1);
    vorex::song::load_langs(lyric_state);
    EXPECT_EQ(logged_args(), std::vector<std::string>{"--voices"});
    EXPECT_EQ(lyric_state.langs, (std::vector<std::string>{"en", "pt", "abcdefghijk", "xxxxxxxxxxx", "qq", "cmn"}));
    EXPECT_EQ(lyric_state.nlangs, 6);

    // Asked once per run.
    std::remove(log().c_str());
    vorex::song::load_langs(lyric_state);
    EXPECT_TRUE(logged_args().empty());
    EXPECT_EQ(vorex::song::pick_lang(lyric_state, "voz_cmn_ni_hao").code, "cmn");
    EXPECT_EQ(vorex::song::pick_lang(lyric_state, "voz_fr_oui").code, "es");  // not in this list
}

TEST_F(Lyrics, LoadLangsKeepsAtMost300Codes) {
    use_stand_in();
    std::string voices = "header\n";
    for (int i = 0; i < 400; ++i) voices += "5 c" + std::to_string(i) + " x\n";
    setenv("FAKE_ESPEAK_VOICES", dir_.write("voices", voices).c_str(), 1);
    vorex::song::load_langs(lyric_state);
    ASSERT_EQ(lyric_state.nlangs, 300);
    EXPECT_EQ(lyric_state.langs.back(), "c299");
}

TEST_F(Lyrics, LoadLangsFallsBackToTheBuiltInCodes) {
    struct Case {
        const char* what;
        bool present;
        const char* voices;
    };
    const Case cases[] = {
        {"program missing", false, ""},
        {"header only", true, "Pty Language Age/Gender VoiceName File Other Languages\n"},
        {"empty output", true, ""},
    };
    for (const Case& c : cases) {
        lyric_state = {};
        if (c.present) {
            use_stand_in();
            setenv("FAKE_ESPEAK_VOICES", dir_.write("voices", c.voices).c_str(), 1);
        } else {
            hide_espeak();
        }
        vorex::song::load_langs(lyric_state);
        ASSERT_EQ(lyric_state.nlangs, 65) << c.what;
        ASSERT_EQ(lyric_state.langs.size(), 65u) << c.what;
        EXPECT_EQ(lyric_state.langs[0], "en") << c.what;
        EXPECT_EQ(lyric_state.langs[9], "cmn") << c.what;
        EXPECT_EQ(lyric_state.langs[64], "xh") << c.what;
    }
}

// ---- the real espeak-ng ----

class RealEspeak : public Lyrics {
protected:
    void SetUp() override {
        Lyrics::SetUp();
        if (access("/usr/bin/espeak-ng", X_OK) != 0) GTEST_SKIP() << "espeak-ng no instalado";
        setenv("PATH", ("/usr/bin:" + old_path_).c_str(), 1);
    }
};

TEST_F(RealEspeak, EnglishAndRussianLyricsGiveSegments) {
    struct Case {
        const char* flag;
        const char* code;
    };
    const Case cases[] = {{"voz_en_hello_world", "en"}, {"voz_ru_привет", "ru"}};
    for (const Case& c : cases) {
        const auto split = vorex::song::pick_lang(lyric_state, c.flag);
        EXPECT_EQ(split.code, c.code);
        lang = split.code;
        std::string ipa;
        ASSERT_TRUE(vorex::song::ipa_fetch(split.code, split.lyric, ipa)) << c.flag;
        EXPECT_FALSE(ipa.empty());
        ipa_to_seg(ipa);
        ASSERT_GE(seg.size(), 3u) << ipa;
        EXPECT_EQ(seg.back().word_end, 1);
        int stressed = 0;
        for (const Segment& g : seg) {
            stressed += g.stressed;
            EXPECT_NE(vorex::config::lookup(voice.PH, g.sym), nullptr) << ipa << " sym " << g.sym;
        }
        EXPECT_GE(stressed, 1) << ipa;
        EXPECT_FALSE(vorex::song::ipa_to_letters(ipa).empty());
    }
    EXPECT_GT(lyric_state.nlangs, 65);  // the voice list came from espeak-ng
}

}  // namespace
