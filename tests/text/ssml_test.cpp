// The SSML reader: documents as the item lists they give (one readable line each), the prosody
// values and their nesting, say-as readings, the warnings, and the documents it must refuse
// without speaking anything (not well-formed, DTD subsets and entities, depth, length).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "text/ssml.hpp"

namespace vorex::text {
namespace {

// Each test passes a fresh Lines to read(), which hands its address to the parser as the message
// context, so it has to outlive that call. Errors and warnings are kept apart because a document
// can be read with warnings, while a refusal must give exactly one error.
struct Lines {
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

// Callback behind Messages: ctx is the Lines pointer set in read(), so the cast holds only for
// calls made that way. Whatever is not an error counts as a warning. emplace_back builds a
// std::string from the view, so the text is kept after the callback returns.
void collect(void* ctx, MsgKind kind, std::string_view line) {
    auto& l = *static_cast<Lines*>(ctx);
    (kind == MsgKind::error ? l.errors : l.warnings).emplace_back(line);
}

// The items as one line: "Hola" | [500] | . (sentence) | ¶ (paragraph) | #name (mark); a run's
// voice, language, IPA and emphasis follow it in braces.
std::string describe(const std::vector<SsmlItem>& items) {
    // Prosody is not written out, so two runs that differ only in prosody show up as neighbours
    // with no visible reason, as "y" "x" do in the marks row. Tests that care about prosody look
    // at the items themselves.
    std::string out;
    for (const SsmlItem& it : items) {
        // Every kind adds at least one character, even a speech item with empty text (its quotes),
        // so only the first item goes without a leading space.
        if (!out.empty()) out += ' ';
        switch (it.kind) {
        case SsmlKind::speech:
            out += '"' + it.text + '"';
            if (!it.voice.empty()) out += "{voz " + it.voice + "}";
            if (!it.lang.empty()) out += "{lang " + it.lang + "}";
            if (!it.ipa.empty()) out += "{ipa " + it.ipa + "}";
            if (it.emphasis) out += "{!}";
            // Set on a run that continues the word before a mark: in Ho<mark/><mark/>la, "la" gets
            // {+}. After "la <mark/>" the "y" does not, because of the space, and "z" after a mark
            // does not either, its prosody being other than that of "x".
            if (it.joins) out += "{+}";
            break;
        case SsmlKind::pause: out += "[" + std::to_string(it.ms) + "]"; break;
        case SsmlKind::sentence: out += "."; break;
        case SsmlKind::paragraph: out += "¶"; break;
        case SsmlKind::mark: out += "#" + it.text; break;
        }
    }
    return out;
}

std::optional<std::vector<SsmlItem>> read(const std::string& doc, Lines& lines) {
    // The pauses are in seconds, and the expected break lengths follow from them: weak 220 ms and
    // strong 400 ms are the two values, x-weak 110 is half the first, x-strong 800 twice the
    // second, and medium 310 lies midway between them. Changing either number changes those rows.
    return parse_ssml(doc, SsmlPauses{0.22, 0.4}, Messages{collect, &lines});
}

// Adds 7 bytes before the body and 8 after it. The error columns and the length limits below count
// on this: the body starts at column 8, and the whole document is 15 bytes longer than the body.
std::string speak(const std::string& body) { return "<speak>" + body + "</speak>"; }

// SetUp skips the test body when the build has no XML parser, since every document would then fail
// for a reason that has nothing to do with it. The say-as test does not use this fixture and so
// runs in either build.
class Ssml : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ssml_available()) GTEST_SKIP() << "compilado sin expat";
    }
};

TEST_F(Ssml, PlainDocumentIsOneNeutralRunOfItsText) {
    Lines lines;
    const auto items = read("<speak>Hola, ¿qué tal?</speak>", lines);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    // Only the text is set, so the comparison also requires every other compared field to keep its
    // default, including the ones describe() does not print.
    SsmlItem want;
    want.text = "Hola, ¿qué tal?";
    EXPECT_EQ((*items)[0], want);
    EXPECT_TRUE(lines.warnings.empty() && lines.errors.empty());
}

TEST_F(Ssml, DocumentsGiveTheirItems) {
    struct Case {
        std::string doc;
        std::string want;
    };
    // The ISO-8859-1 literal is cut in two after \xF1 because a hex escape takes all the hex
    // digits that follow, and the "a" of "ana" is one. Breaks with a bad value leave no item at
    // all, a break of 25 s is cut to 10000 ms, and the alias of sub replaces everything inside it,
    // marks included.
    const Case cases[] = {
        // The declaration and the speak attributes; XML white space is one space, never at a run's ends.
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<speak version=\"1.1\" "
         "xmlns=\"http://www.w3.org/2001/10/synthesis\" xml:lang=\"es-ES\">\n  Hola\n   mundo  \n</speak>",
         "\"Hola mundo\""},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><speak>ma\xF1"
         "ana</speak>",
         "\"mañana\""},
        {speak("a &amp; b &lt;c&gt; &#241;"), "\"a & b <c> ñ\""},
        {speak("<![CDATA[x < y]]>"), "\"x < y\""},
        {speak(""), ""},
        // Breaks: at the very start, by time, by strength, without attributes (medium), too long.
        {speak("<break time=\"500ms\"/>Hola<break time=\"1.5s\"/>mundo"), "[500] \"Hola\" [1500] \"mundo\""},
        {speak("<break strength=\"none\"/><break strength=\"x-weak\"/><break strength=\"weak\"/><break/>"
               "<break strength=\"strong\"/><break strength=\"x-strong\"/>"),
         "[0] [110] [220] [310] [400] [800]"},
        {speak("<break time=\"25s\"/>"), "[10000]"},
        {speak("<break time=\"0.5\"/><break strength=\"huge\"/>"), ""},
        // Sentences and paragraphs: a paragraph's end replaces its last sentence's.
        {speak("<p><s>Uno</s><s>Dos</s></p><p>Tres</p>"), "\"Uno\" . \"Dos\" ¶ \"Tres\" ¶"},
        {speak("antes<s>dentro</s>"), "\"antes\" . \"dentro\" ."},
        {speak("<p>\n  <s>Uno</s>\n</p>\n<p>Dos</p>"), "\"Uno\" ¶ \"Dos\" ¶"},
        // Marks split runs; text around elements that change nothing joins one run.
        {speak("Hola <mark name=\"m1\"/> mundo"), "\"Hola\" #m1 \"mundo\""},
        {speak(
             "Ho<mark name=\"a\"/><mark name=\"b\"/>la <mark name=\"c\"/>y<prosody rate=\"fast\">x</prosody><mark name=\"d\"/>z"),
         "\"Ho\" #a #b \"la\"{+} #c \"y\" \"x\" #d \"z\""},
        {speak(
             "Vivo en <sub alias=\"Estados Unidos\">EEUU</sub> desde <say-as interpret-as=\"cardinal\">2020</say-as>."),
         "\"Vivo en Estados Unidos desde dos mil veinte.\""},
        {speak("<audio src=\"/etc/passwd\">sin audio</audio>"), "\"sin audio\""},
        // Voice, language, phoneme and emphasis are properties of their runs.
        {speak("<voice name=\"ana\">Hola</voice> y <lang xml:lang=\"en-US\">hello</lang>"),
         "\"Hola\"{voz ana} \"y\" \"hello\"{lang en-US}"},
        {speak("<s xml:lang=\"ES\">se lee en español</s>"), "\"se lee en español\" ."},
        // White space between two elements of the same voice still parts their words.
        {speak("<voice name=\"ana\">uno</voice> <voice name=\"ana\">dos</voice>"), "\"uno dos\"{voz ana}"},
        {speak("un <phoneme alphabet=\"ipa\" ph=\"ˈtomato\">tomate</phoneme> rojo"),
         "\"un\" \"tomate\"{ipa ˈtomato} \"rojo\""},
        {speak("es <emphasis>muy</emphasis> <emphasis level=\"reduced\">poco</emphasis>"),
         "\"es\" \"muy\"{!} \"poco\""},
        // Unknown elements and say-as without a known interpretation pass their text on.
        {speak("<foo>uno <bar>dos</bar></foo>"), "\"uno dos\""},
        {speak("<say-as interpret-as=\"pokemon\">Pikachu</say-as>"), "\"Pikachu\""},
        {speak("<sub alias=\"fuera\">dentro <mark name=\"x\"/>sí</sub>"), "\"fuera\""},
    };
    for (const auto& [doc, want] : cases) {
        Lines lines;
        const auto items = read(doc, lines);
        // ASSERT, because the next line dereferences the result; it ends the whole test, so the
        // rows after a refused document are not tried.
        ASSERT_TRUE(items) << doc << "\n" << (lines.errors.empty() ? "" : lines.errors[0]);
        EXPECT_EQ(describe(*items), want) << doc;
        // Only errors are ruled out here: some rows, such as the unknown <foo>, do warn, and the
        // warnings have their own test.
        EXPECT_TRUE(lines.errors.empty()) << doc;
    }
}

TEST_F(Ssml, ProsodyValuesAndTheirNesting) {
    struct Case {
        std::string attrs;
        // Values in order: rate factor, pitch factor, pitch shift in Hz, volume in dB, silent. A
        // percentage or a semitone step becomes a factor (+20% is 1.2), while Hz stays a separate
        // shift, so pitch="+20Hz" leaves the factor at 1. Silence is a flag and leaves the volume
        // at 0 dB.
        SsmlProsody want;
    };
    // A semitone is a twelfth of an octave and an octave doubles the frequency, so -2st is
    // 2^(-2/12), about 0.891.
    const double st2 = std::exp2(-2.0 / 12);
    const Case cases[] = {
        {"rate=\"x-slow\"", {0.5, 1, 0, 0, false}},
        {"rate=\"150%\"", {1.5, 1, 0, 0, false}},
        {"rate=\"+20%\"", {1.2, 1, 0, 0, false}},
        {"rate=\"-20%\"", {0.8, 1, 0, 0, false}},
        {"rate=\"1.3\"", {1.3, 1, 0, 0, false}},
        {"rate=\"100\"", {4, 1, 0, 0, false}},  // clamped
        {"pitch=\"x-high\"", {1, 1.3, 0, 0, false}},
        {"pitch=\"+10%\"", {1, 1.1, 0, 0, false}},
        {"pitch=\"-2st\"", {1, st2, 0, 0, false}},
        {"pitch=\"+20Hz\"", {1, 1, 20, 0, false}},
        {"volume=\"x-loud\"", {1, 1, 0, 12, false}},
        {"volume=\"-6dB\"", {1, 1, 0, -6, false}},
        {"volume=\"silent\"", {1, 1, 0, 0, true}},
        {"rate=\"fast\" pitch=\"low\" volume=\"+3dB\"", {1.25, 0.85, 0, 3, false}},
    };
    for (const auto& [attrs, want] : cases) {
        Lines lines;
        const auto items = read(speak("<prosody " + attrs + ">x</prosody>"), lines);
        ASSERT_TRUE(items && items->size() == 1) << attrs;
        const SsmlProsody& p = (*items)[0].prosody;
        // Rate and pitch factors come out of divisions or powers and may differ in the last bits,
        // hence the tolerance; the Hz and dB values here are whole numbers and are compared
        // exactly.
        EXPECT_NEAR(p.rate, want.rate, 1e-12) << attrs;
        EXPECT_NEAR(p.pitch, want.pitch, 1e-12) << attrs;
        EXPECT_EQ(p.pitch_hz, want.pitch_hz) << attrs;
        EXPECT_EQ(p.volume_db, want.volume_db) << attrs;
        EXPECT_EQ(p.silent, want.silent) << attrs;
        EXPECT_TRUE(lines.warnings.empty()) << attrs;
    }

    // Nested prosody combines, and holds only for the text it encloses; a break inside a slow
    // rate keeps its length.
    Lines lines;
    // Factors multiply and shifts add up. For "c" the rate is 0.5 * 2.0 = 1.0, the pitch shift 10
    // + 5 = 15 Hz and the volume -6 - 6 = -12 dB.
    const auto items = read(speak("a<prosody rate=\"50%\" pitch=\"+10Hz\" volume=\"-6dB\">b<prosody rate=\"+100%\" "
                                  "pitch=\"+5Hz\" volume=\"-6dB\">c<break time=\"200ms\"/></prosody>d</prosody>e"),
                            lines);
    ASSERT_TRUE(items);
    // Also fixes the indexes used below: the pause is item 3, so "d" is 4 and "e" is 5.
    ASSERT_EQ(describe(*items), "\"a\" \"b\" \"c\" [200] \"d\" \"e\"");
    const auto& v = *items;
    EXPECT_EQ(v[0].prosody, SsmlProsody{});
    EXPECT_EQ(v[1].prosody, (SsmlProsody{0.5, 1, 10, -6, false}));
    EXPECT_EQ(v[2].prosody, (SsmlProsody{1.0, 1, 15, -12, false}));
    // Closing the inner element must bring back the outer values, not the neutral ones.
    EXPECT_EQ(v[4].prosody, v[1].prosody);
    EXPECT_EQ(v[5].prosody, SsmlProsody{});
}

TEST_F(Ssml, EmphasisIsSlowerAndHigher) {
    Lines lines;
    const auto items = read(speak("<emphasis>a</emphasis><emphasis level=\"strong\">b</emphasis>"), lines);
    // The two runs touch but stay separate, because their prosody differs.
    ASSERT_TRUE(items && items->size() == 2);
    // Only the direction and the order of the two levels are checked, so the exact factors can be
    // tuned without touching this test.
    EXPECT_LT((*items)[0].prosody.rate, 1);
    EXPECT_GT((*items)[0].prosody.pitch, 1);
    EXPECT_LT((*items)[1].prosody.rate, (*items)[0].prosody.rate);
    EXPECT_GT((*items)[1].prosody.pitch, (*items)[0].prosody.pitch);
}

TEST_F(Ssml, WarningsComeOncePerElementNameOrValue) {
    Lines lines;
    const auto items =
        read(speak("<foo>a</foo><foo>b</foo><bar/><prosody rate=\"rapido\">c</prosody>"
                   "<prosody rate=\"rapido\">d</prosody><mark/><break time=\"-1s\"/>"
                   "<prosody pitch=\"120Hz\">e</prosody><phoneme alphabet=\"x-sampa\" ph=\"f\">f</phoneme>"),
             lines);
    ASSERT_TRUE(items);
    // An ignored value leaves the prosody neutral, and neither the nameless mark nor the refused
    // break leaves an item, so all the letters join into one run.
    EXPECT_EQ(describe(*items), "\"abcdef\"");
    const std::vector<std::string> want = {
        "aviso: ssml: elemento desconocido <foo>: se lee solo su texto\n",
        "aviso: ssml: elemento desconocido <bar>: se lee solo su texto\n",
        "aviso: ssml: valor no válido en <prosody rate=\"rapido\">: se ignora\n",
        "aviso: ssml: <mark> sin name: se ignora\n",
        "aviso: ssml: valor no válido en <break time=\"-1s\">: se ignora\n",
        "aviso: ssml: valor no válido en <prosody pitch=\"120Hz\">: se ignora\n",
        "aviso: ssml: <phoneme alphabet=\"x-sampa\">: solo se lee el alfabeto ipa; se lee su texto\n",
    };
    // Compares the whole list, which fixes the count, the document order and the final newline.
    // The second <foo> and the second rate="rapido" add nothing, while <bar> warns again because
    // its name is new. An absolute "120Hz" is refused, unlike the signed "+20Hz" above.
    EXPECT_EQ(lines.warnings, want);
}

TEST_F(Ssml, RefusedDocumentsSayWhereAndWhy) {
    struct Case {
        std::string doc;
        std::string error;
    };
    // Column 38 is the "[" that opens the internal subset, so the document is refused before
    // either entity is declared and nothing gets expanded.
    const std::string laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE speak [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
        "<speak>&b;</speak>";
    std::string deep65, deep64;
    // With speak itself, 64 nested <s> make 65 open elements. The last one starts at column 7 + 63
    // * 3 + 1 = 197, and that error comes before the mismatched </speak> is reached.
    for (int k = 0; k < 64; ++k) deep65 += "<s>";
    deep65 = speak(deep65);
    // With an external DTD named, XML allows a parser to pass over an unknown entity, so &xxe;
    // needs its own row beside &nada;. The NUL row gives its length, 18, because a std::string
    // made from a plain literal would end at the NUL.
    const Case cases[] = {
        {"<speak>Hola\n<break time=\"1s\">mundo</speak>",
         "ssml: línea 2, columna 25: la etiqueta de cierre no corresponde a la abierta\n"},
        {"<speak>Hola", "ssml: línea 1, columna 12: el documento acaba antes de cerrar sus elementos\n"},
        {"Hola, ¿qué tal?", "ssml: línea 1, columna 1: error de sintaxis\n"},
        {"<p>Hola</p>", "ssml: línea 1, columna 1: el documento debe empezar con el elemento speak\n"},
        {laughs, "ssml: línea 1, columna 38: el documento no puede declarar un DTD interno ni entidades\n"},
        {"<!DOCTYPE speak SYSTEM \"file:///etc/passwd\"><speak>&xxe;</speak>",
         "ssml: línea 1, columna 52: entidad no definida: &xxe;\n"},
        {speak("&nada;"), "ssml: línea 1, columna 8: entidad no definida\n"},
        {deep65, "ssml: línea 1, columna 197: más de 64 elementos abiertos a la vez\n"},
        {std::string("<speak>a\0b</speak>", 18),
         "ssml: línea 1, columna 9: el XML no está bien formado (carácter no válido)\n"},
        {speak(std::string(kMaxSsmlBytes, 'a')), "ssml: el documento pasa de 99999 bytes\n"},
    };
    for (const auto& [doc, error] : cases) {
        Lines lines;
        EXPECT_FALSE(read(doc, lines)) << doc.substr(0, 80);
        // Exactly one error per refusal; the ASSERT also guards the index below. The documents are
        // cut to 80 characters in failure messages because one of them is longer than the size
        // limit.
        ASSERT_EQ(lines.errors.size(), 1u) << doc.substr(0, 80);
        EXPECT_EQ(lines.errors[0], error) << doc.substr(0, 80);
    }

    // 64 open elements are still read; the longest document is too.
    for (int k = 0; k < 63; ++k) deep64 += "<s>";
    // 63 <s> plus speak make exactly 64 open elements, the most that is accepted.
    deep64 = speak(deep64 + "x");
    // Inserts just before the 8 characters of </speak>; the size is read again on each pass
    // because the string grows by 4 every time.
    for (int k = 0; k < 63; ++k) deep64.insert(deep64.size() - 8, "</s>");
    Lines lines;
    EXPECT_TRUE(read(deep64, lines)) << (lines.errors.empty() ? "" : lines.errors[0]);
    // The 15 bytes of the speak tags bring the document to exactly kMaxSsmlBytes.
    EXPECT_TRUE(read(speak(std::string(kMaxSsmlBytes - 15, 'a')), lines));
    EXPECT_TRUE(lines.errors.empty());
}

// Two kinds of failure are told apart: text that a known interpretation cannot read comes back
// unchanged, as 32/01/2020, 24:00 or "ext. 5" do, and only an unknown interpretation gives no
// value.
TEST(SayAs, ReadsEachInterpretationAndKeepsWhatItCannotRead) {
    struct Case {
        const char* interpret;
        const char* format;
        const char* text;
        const char* want;
    };
    // In cardinals the dot groups thousands and the comma starts the decimals, which are read
    // digit by digit. A date without a format is taken as day, month, year; one that lacks a part
    // its format asks for, like 15/12 with dmy, is left as it was, and so is any date under a
    // format such as ddy.
    const Case cases[] = {
        {"characters", "", "DNI", "de ene i"},
        {"spell-out", "", "Ñu 2á", "eñe u dos a"},
        {"tts:char", "", "w-y", "uve doble - i griega"},
        {"digits", "", " 2026 ", "dos cero dos seis"},
        {"cardinal", "", "1.234", "mil doscientos treinta y cuatro"},
        {"cardinal", "", "-21", "menos veintiuno"},
        {"cardinal", "", "3,14", "tres coma uno cuatro"},
        {"cardinal", "", "doce", "doce"},
        {"cardinal", "", "1234567890", "1234567890"},
        {"ordinal", "", "3", "tercero"},
        {"ordinal", "", "21.ª", "vigésima primera"},
        {"ordinal", "", "1º", "primero"},
        {"ordinal", "", "101", "101"},
        {"date", "", "15/12/2026", "quince de diciembre de dos mil veintiséis"},
        {"date", "dmy", "1-1-05", "uno de enero del cero cinco"},
        {"date", "mdy", "12/15/2026", "quince de diciembre de dos mil veintiséis"},
        {"date", "ymd", "2026-12-15", "quince de diciembre de dos mil veintiséis"},
        {"date", "my", "03/2020", "marzo de dos mil veinte"},
        {"date", "dm", "6/1", "seis de enero"},
        {"date", "y", "1999", "mil novecientos noventa y nueve"},
        {"date", "dmy", "32/01/2020", "32/01/2020"},
        {"date", "dmy", "15/12", "15/12"},
        {"date", "ddy", "15/12/2026", "15/12/2026"},
        {"time", "", "13:30", "trece y treinta"},
        {"time", "", "21:00", "veintiuna horas"},
        {"time", "", "1:00", "una"},
        {"time", "", "8:05:01", "ocho y cinco con un segundo"},
        {"time", "", "0:00:21", "cero horas con veintiún segundos"},
        {"time", "", "24:00", "24:00"},
        {"telephone", "", "+34 912-345", "más tres cuatro, nueve uno dos, tres cuatro cinco"},
        {"telephone", "", "ext. 5", "ext. 5"},
    };
    for (const auto& c : cases) {
        // The arguments go text first, then interpretation and format, which is not the order of
        // the table's columns.
        const auto got = say_as(c.text, c.interpret, c.format);
        ASSERT_TRUE(got) << c.interpret;
        EXPECT_EQ(*got, c.want) << c.interpret << " \"" << c.text << "\"";
    }
    // No value here lets the caller tell an unknown interpretation from unreadable text; in a
    // document, such a say-as still has its text read, as the "pokemon" row shows.
    EXPECT_FALSE(say_as("x", "cosa", ""));
}

}  // namespace
}  // namespace vorex::text
