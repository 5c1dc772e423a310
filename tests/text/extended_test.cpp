// The extended reading: every form it reads (the golden cases, then further cases per form), as the
// words the normaliser finally gives; the texts it must hand on byte for byte; agreement of numbers
// with the noun they count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/front_cases.hpp"
#include "text/extended.hpp"
#include "text/front.hpp"

namespace vorex::text {
namespace {

// Runs texts through read_extended() and then normalise(), and compares the squeezed words with
// the expected ones. The tables go form by form, and neighbouring rows often differ in one detail
// that changes the reading. Two tests look at the output of read_extended() alone: one for the
// letters it may write, one for texts it must not alter. The dollar test repeats both stages with
// the dialect of Spain.
struct Case {
    std::string in;
    std::string want;
};

// Both stages run, so a row states their joint result: read_extended() may leave a number in
// digits, as in "91 234 56 78", and normalise() then turns it into words.
std::string spoken(const std::string& in) { return test::squeeze(normalise(read_extended(in))); }

// EXPECT_EQ goes on after a mismatch, so one run reports every failing row, and the message names
// the input.
void expect_spoken(const std::vector<Case>& cases) {
    for (const auto& [in, want] : cases) EXPECT_EQ(spoken(in), want) << "input \"" << in << "\"";
}

TEST(Extended, EveryGoldenCase) {
    for (const test::FrontCase& c : test::front_cases()) EXPECT_EQ(spoken(c.input), c.text) << c.where;
}

// The words are ASCII and the Spanish letters the letter rules know (á é í ó ú ü ñ, C3 and one
// byte): no symbol of the forms ("€", "º", "°", "²", "−") is left for the word cutter to drop.
TEST(Extended, WordsUseOnlyLettersTheLetterRulesRead) {
    // Only the bytes that may follow C3 are listed; the lead byte is tested separately below.
    const std::string known = "\xA1\xA9\xAD\xB3\xBA\xBC\xB1\x81\x89\x8D\x93\x9A\x9C\x91";
    for (const test::FrontCase& fc : test::front_cases()) {
        const std::string& in = fc.input;
        const std::string out = read_extended(in);
        for (std::size_t k = 0; k < out.size(); ++k) {
            // Unsigned, because where char is signed a byte of 0x80 or more would be negative and
            // pass the ASCII test below.
            const unsigned char c = out[k];
            if (c < 0x80) continue;
            // The length is tested before the next byte is looked up, so a C3 at the very end
            // fails the assertion.
            ASSERT_TRUE(c == 0xC3 && k + 1 < out.size() && known.find(out[k + 1]) != std::string::npos)
                << "input \"" << in << "\" gives \"" << out << "\"";
            // Skips the second byte of the pair; otherwise the next turn would take it for a lead
            // byte and fail.
            ++k;
        }
    }
}

// A year of four digits is joined with "de", one of two digits with "del", and its leading zero is
// spoken: "05" gives "cero cinco". In the form with hyphens the year comes first and the day last.
TEST(Extended, Dates) {
    expect_spoken({
        {"01/02/1999", "uno de febrero de mil novecientos noventa y nueve"},
        {"31/12/99", "treinta y uno de diciembre del noventa y nueve"},
        {"5/6/05", "cinco de junio del cero cinco"},
        {"2026-12-15", "quince de diciembre de dos mil veintiséis"},
        {"Nació el 3/4/1980.", "Nació el tres de abril de mil novecientos ochenta."},
    });
}

// Hours are feminine, hence "veintiuna y quince". Zero minutes are not spoken: "0:00" becomes
// "cero horas", but after "a la" the noun is left out too, and a written "horas" must not be
// doubled.
TEST(Extended, Times) {
    expect_spoken({
        {"20:00h.", "veinte horas."},
        {"0:00", "cero horas"},
        {"21:15", "veintiuna y quince"},
        {"a la 1:00", "a la una"},
        {"a las 20:00 horas", "a las veinte horas"},
    });
}

// One decimal is tens of cents: "2,5 €" has fifty céntimos, not five. A whole part of zero is
// dropped. "de" comes only after a round million, so 1.000.000 takes it and 2.500.000 does not.
TEST(Extended, Money) {
    expect_spoken({
        {"0,50 €", "cincuenta céntimos"},
        {"2,5 €", "dos euros con cincuenta céntimos"},
        {"21 €", "veintiún euros"},
        {"1.000.000 €", "un millón de euros"},
        {"2.500.000 €", "dos millones quinientos mil euros"},
        {"$1,05", "un peso con cinco centavos"},
        {"£21", "veintiuna libras"},
    });
}

// Every part of a compound ordinal takes the gender of its mark, as in "vigésima primera", while
// "er" asks for the short form, as in "vigésimo primer".
TEST(Extended, Ordinals) {
    expect_spoken({
        {"1º y 2ª", "primero y segunda"},
        {"11º 13ª 21er 21.ª 100º", "undécimo decimotercera vigésimo primer vigésima primera centésimo"},
        {"el 1er piso", "el primer piso"},
    });
}

// The word in front decides: after a ruler's name the numeral is an ordinal agreeing with the
// name, after "siglos" or "cap." a cardinal.
TEST(Extended, RomanNumeralsInContext) {
    expect_spoken({
        {"Isabel II", "Isabel segunda"},
        {"Carlos V", "Carlos quinto"},
        {"siglos XV y XVI", "siglos quince y dieciséis"},
        {"siglos XIX-XX", "siglos diecinueve a veinte"},
        {"cap. IV", "capítulo cuatro"},
    });
}

// A hyphen is a minus when a number follows it and none precedes it, and "a" between two numbers.
// In "1-21 páginas" both ends agree with the noun.
TEST(Extended, SignsAndRanges) {
    expect_spoken({
        {"de -5 a (-2 h)", "de menos cinco a (menos dos horas)"},
        {"-5 °C", "menos cinco grados"},
        {"10-20 km", "diez a veinte kilómetros"},
        {"1-21 páginas", "una a veintiuna páginas"},
    });
}

TEST(Extended, Units) {
    expect_spoken({
        {"1 h", "una hora"},
        {"5km", "cinco kilómetros"},
        {"Son 3 kg. de naranjas.", "Son tres kilos de naranjas."},
        {"2 ha", "dos hectáreas"},
        {"21 ha", "veintiuna hectáreas"},
    });
}

// The last dot of "EE.UU." also ends the sentence, so one stop remains after "Unidos"; the dot of
// "S.L.," goes, since a comma follows.
TEST(Extended, AbbreviationsAndAcronyms) {
    expect_spoken({
        {"nº 5", "número cinco"},
        {"Sres. Dra. Avda. c/ Mayor", "señores doctora avenida calle Mayor"},
        {"c/Mayor", "calle Mayor"},
        {"Vive en EE.UU.", "Vive en Estados Unidos."},
        {"Hierros S.L., p. ej. 5 a.C.", "Hierros ese ele, por ejemplo cinco antes de Cristo."},
        {"la ONU, el DNI.", "la ONU, el de ene i."},
        {"la OTAN y la UNESCO", "la OTAN y la UNESCO"},
    });
}

TEST(Extended, NumbersAgreeWithTheNounTheyCount) {
    expect_spoken({
        {"200.000 personas", "doscientas mil personas"},
        {"1.200.000 personas", "un millón doscientas mil personas"},
        {"1.000.000 personas", "un millón de personas"},
        {"21 años", "veintiún años"},
        {"31 días", "treinta y un días"},
        {"101 Horas", "ciento una Horas"},
        {"21 págs.", "veintiuna páginas."},
        {"1 de enero", "uno de enero"},  // no noun of the table: the number alone
    });
}

TEST(Extended, TextsWithoutAFormComeBackByteForByte) {
    // Many of these are near misses of a form: "24:00" is past the last hour, "32/13/2026" has
    // neither a valid day nor month, and "40-50-60" is a chain, not a range.
    const std::vector<std::string> texts = {
        "91 234 56 78",
        "912345678",
        "91-234-56-78",
        "3/4",
        "XXI",
        "A-5",
        "AP-7",
        "M-30",
        "Hola, ¿qué tal? Buenos días, señor Pérez.",
        "Sr. Pérez",
        "tomo mi café",
        "Vitamina C",
        "24:00",
        "32/13/2026",
        "40-50-60",
        "1,2,3",
        "5 mesas",
        "a5 km",
        "x-5",
        "El 3,5 % y el 50%.",
        "MI CASA",
        "2er",
        "",
        std::string("\xC3\x28\xE2\x82 \xFF-", 7),  // bytes that are no UTF-8
    };
    // Compares read_extended() directly, since normalise() would turn the digits into words and
    // hide whether the bytes were kept.
    for (const std::string& t : texts) EXPECT_EQ(read_extended(t), t) << "input \"" << t << "\"";
}

// Numbers as real texts write them: large values, spaced thousands, two decimals, and what must
// stay as the normaliser reads it (a telephone number, decimals beginning with 0).
TEST(Extended, LargeNumbersAndDecimals) {
    // From 1000000000 on, normalise() alone says "un número enorme", so read_extended() has to
    // deal with "2500000000" first.
    expect_spoken({
        {"21 millones de personas", "veintiún millones de personas"},
        {"2500000000", "dos mil quinientos millones"},
        {"1.000.000.000.000 €", "un billón de euros"},
        {"12 345 personas", "doce mil trescientas cuarenta y cinco personas"},
        {"1 000 000 €", "un millón de euros"},
        {"3 500 euros", "tres quinientos euros"},  // four digits are not spaced
        {"91 234 56 78", "noventa y uno doscientos treinta y cuatro cincuenta y seis setenta y ocho"},
        {"3,05", "tres coma cero cinco"},
        {"0,75", "cero coma setenta y cinco"},
        {"1,25 kg", "uno coma veinticinco kilos"},
        {"1 dólar con 5", "un dólar con cinco"},
    });
}

TEST(Extended, OrdinalsBeforeANoun) {
    expect_spoken({
        {"el 1.º de mayo", "el primero de mayo"},
        {"llegó 3º en la carrera", "llegó tercero en la carrera"},
        {"la 3.ª planta", "la tercera planta"},
        {"el 1.er día", "el primer día"},
        {"el 2.º piso", "el segundo piso"},
    });
}

// Zero minutes and seconds are left out, yet "0:00:30" keeps "cero horas". A dot separates hour
// and minutes only when the context says so: "a la 1.05" is a time, "9.30" a decimal.
TEST(Extended, TimesWithSecondsAndPartsOfTheDay) {
    expect_spoken({
        {"10:00:00", "diez horas"},
        {"1:01:00", "una hora y un minuto"},
        {"0:00:30", "cero horas y treinta segundos"},
        {"12:00 p. m. y", "doce del mediodía y"},
        {"9 p.m. y", "nueve de la noche y"},
        {"a las 7:15 am y", "a las siete y quince de la mañana y"},
        {"a la 1.05", "a la una y cinco"},
        {"9.30", "nueve coma tres cero"},  // a decimal without "h" or "las"
        {"13 pm", "trece pm"},             // no hour of a twelve-hour clock
    });
}

// A lone capital with a dot is read by its letter name, but "D." before a name is "don". "DVDs" is
// spelt out with its plural, while "PYMEs" is left as a word.
TEST(Extended, InitialsAcronymsAndCodes) {
    expect_spoken({
        {"J. R. R. Tolkien", "jota erre erre Tolkien"},
        {"D. Quijote", "don Quijote"},
        {"la vitamina C", "la vitamina C"},
        {"DVDs y PYMEs", "deuvedés y PYMEs"},
        {"el IVA", "el IVA"},
        {"H2O y 4K", "hache dos o y cuatro ka"},
        {"1920x1080", "mil novecientos veinte por mil ochenta"},
        {"AA. VV.", "autores varios."},
    });
}

// Inside an address the signs are spoken, but the dot that ends the sentence stays a stop. "$" at
// the start of a line before a command is dropped, while "$ 20" is money.
TEST(Extended, AddressesPathsAndCommands) {
    expect_spoken({
        {"Ver http://ejemplo.com/a-b_c?x=1.",
         "Ver hache te te pe, dos puntos, barra barra, ejemplo punto com barra a guion be guion bajo ce "
         "interrogación equis igual uno."},
        {"Escribe a luis.gil@uni.es.", "Escribe a luis punto gil arroba uni punto es."},
        {"en ~/.bashrc o ./configure", "en virgulilla barra punto bashrc o punto barra configure"},
        {"y/o", "y/o"},
        {"c/ Mayor", "calle Mayor"},
        {"$ 20", "veinte pesos"},
        {"texto\n$ ls -l /tmp", "texto\nele ese guion ele barra te eme pe"},
        {"192.168.1.1", "ciento noventa y dos punto ciento sesenta y ocho punto uno punto uno"},
        {"3.14", "tres coma uno cuatro"},
    });
}

// Before a noun the numeral is an ordinal that agrees with it and is shortened where needed
// ("tercer Reich"). After "entre" a range is joined with "y" instead of "a".
TEST(Extended, RomanNumeralsByContext) {
    expect_spoken({
        {"el III Reich", "el tercer Reich"},
        {"la V República", "la quinta República"},
        {"el XX Congreso", "el vigésimo Congreso"},
        {"s. XIX", "siglo diecinueve"},
        {"El Padrino II y Felipe II", "El Padrino dos y Felipe segundo"},
        {"entre 1990-2000", "entre mil novecientos noventa y dos mil"},
        {"(-5)", "(menos cinco )"},
    });
}

// In Spain "$" is the dollar, in the extended reading and in the normaliser; nothing else moves.
TEST(Extended, DollarSignInSpain) {
    struct Row {
        const char* in;
        const char* es419;
        const char* esES;
    };
    const Row rows[] = {
        {"20 $", "veinte pesos", "veinte dólares"},
        {"$1,50", "un peso con cincuenta centavos", "un dólar con cincuenta centavos"},
        {"US$3 y 5 pesos", "tres dólares y cinco pesos", "tres dólares y cinco pesos"},
        {"10-20 $", "diez a veinte pesos", "diez a veinte dólares"},
        {"cuesta $", "cuesta pesos", "cuesta dólares"},
    };
    for (const auto& [in, es419, esES] : rows) {
        EXPECT_EQ(test::squeeze(normalise(read_extended(in))), es419) << in;
        std::string sx;
        // Both calls get the dialect: normalise has its own reading of "$", so a sign still left
        // in the text would otherwise come out as "pesos".
        normalise_into(sx, read_extended(in, Dialect::esES), Dialect::esES);
        EXPECT_EQ(test::squeeze(sx), esES) << in;
    }
}

TEST(Extended, TextIsReadUpToItsEndAndNoFurther) {
    // Forms cut short by the end of the text are no forms.
    for (const char* t : {"15/12/", "13:3", "€", "-", "1.", "siglo", "US$", "c", "EE.UU"})
        EXPECT_NO_THROW(read_extended(t)) << t;
    EXPECT_EQ(read_extended("15/12/"), "15/12/");
    EXPECT_EQ(read_extended("13:3"), "13:3");
    // Without its last dot "EE.UU" is still a complete form, unlike the cut date and time above.
    EXPECT_EQ(read_extended("EE.UU"), "Estados Unidos");
}

}  // namespace
}  // namespace vorex::text
