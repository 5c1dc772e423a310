// The extended reading: every form it reads, as the words the normaliser finally gives; the texts it
// must hand on byte for byte; agreement of numbers with the noun they count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/extended.hpp"
#include "text/front.hpp"

namespace vorex::text {
namespace {

struct Case {
    std::string in;
    std::string want;
};

// The normalised text with its runs of spaces made one and the ends trimmed.
std::string spoken(const std::string& in) {
    const std::string sx = normalise(read_extended(in));
    std::string out;
    for (char c : sx) {
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

void expect_spoken(const std::vector<Case>& cases) {
    for (const auto& [in, want] : cases) EXPECT_EQ(spoken(in), want) << "input \"" << in << "\"";
}

TEST(Extended, Dates) {
    expect_spoken({
        {"15/12/2026", "quince de diciembre de dos mil veintiséis"},
        {"15-12-2026", "quince de diciembre de dos mil veintiséis"},
        {"15.12.2026", "quince de diciembre de dos mil veintiséis"},
        {"1/1/2000", "uno de enero de dos mil"},
        {"01/02/1999", "uno de febrero de mil novecientos noventa y nueve"},
        {"31/12/99", "treinta y uno de diciembre del noventa y nueve"},
        {"5/6/05", "cinco de junio del cero cinco"},
        {"2026-12-15", "quince de diciembre de dos mil veintiséis"},
        {"Nació el 3/4/1980.", "Nació el tres de abril de mil novecientos ochenta."},
    });
}

TEST(Extended, Times) {
    expect_spoken({
        {"13:30", "trece y treinta"},
        {"8:05", "ocho y cinco"},
        {"20:00", "veinte horas"},
        {"20:00 h", "veinte horas"},
        {"20:00h.", "veinte horas."},
        {"0:00", "cero horas"},
        {"21:15", "veintiuna y quince"},
        {"a la 1:00", "a la una"},
        {"a las 20:00 horas", "a las veinte horas"},
    });
}

TEST(Extended, Money) {
    expect_spoken({
        {"20€", "veinte euros"},
        {"20 €", "veinte euros"},
        {"€20", "veinte euros"},
        {"20 EUR", "veinte euros"},
        {"1€", "un euro"},
        {"2,50€", "dos euros con cincuenta céntimos"},
        {"1,01 €", "un euro con un céntimo"},
        {"0,50 €", "cincuenta céntimos"},
        {"2,5 €", "dos euros con cincuenta céntimos"},
        {"21 €", "veintiún euros"},
        {"1.000.000 €", "un millón de euros"},
        {"2.500.000 €", "dos millones quinientos mil euros"},
        {"$20", "veinte pesos"},
        {"20 $", "veinte pesos"},
        {"US$20", "veinte dólares"},
        {"20 USD", "veinte dólares"},
        {"$1,05", "un peso con cinco centavos"},
        {"£21", "veintiuna libras"},
    });
}

TEST(Extended, Ordinals) {
    expect_spoken({
        {"1º", "primero"},
        {"1.º", "primero"},
        {"1ª", "primera"},
        {"1.ª", "primera"},
        {"1er", "primer"},
        {"3er", "tercer"},
        {"1º y 2ª", "primero y segunda"},
        {"2º 3º 4º 5º 6º 7º 8º 9º 10º", "segundo tercero cuarto quinto sexto séptimo octavo noveno décimo"},
        {"2ª 3ª 4ª 5ª 6ª 7ª 8ª 9ª 10ª", "segunda tercera cuarta quinta sexta séptima octava novena décima"},
        {"11º 13ª 21er 21.ª 100º", "undécimo decimotercera vigésimo primer vigésima primera centésimo"},
        {"el 1er piso", "el primer piso"},
    });
}

TEST(Extended, RomanNumeralsInContext) {
    expect_spoken({
        {"siglo XXI", "siglo veintiuno"},
        {"siglo xix", "siglo diecinueve"},
        {"Felipe II", "Felipe segundo"},
        {"Juan Pablo II", "Juan Pablo segundo"},
        {"Alfonso XIII", "Alfonso trece"},
        {"capítulo IV", "capítulo cuatro"},
        {"tomo III", "tomo tres"},
        {"Isabel II", "Isabel segunda"},
        {"Carlos V", "Carlos quinto"},
        {"siglos XV y XVI", "siglos quince y dieciséis"},
        {"siglos XIX-XX", "siglos diecinueve a veinte"},
        {"cap. IV", "capítulo cuatro"},
    });
}

TEST(Extended, SignsAndRanges) {
    expect_spoken({
        {"-5", "menos cinco"},
        {"−5", "menos cinco"},
        {"-3,5", "menos tres coma cinco"},
        {"de -5 a (-2 h)", "de menos cinco a (menos dos horas)"},
        {"-5 °C", "menos cinco grados"},
        {"1990-2000", "mil novecientos noventa a dos mil"},
        {"10-20", "diez a veinte"},
        {"10-20 km", "diez a veinte kilómetros"},
        {"1-21 páginas", "una a veintiuna páginas"},
    });
}

TEST(Extended, Units) {
    expect_spoken({
        {"5 km", "cinco kilómetros"},
        {"1 km", "un kilómetro"},
        {"120 km/h", "ciento veinte kilómetros por hora"},
        {"3 m", "tres metros"},
        {"25 cm", "veinticinco centímetros"},
        {"2 kg", "dos kilos"},
        {"500 g", "quinientos gramos"},
        {"1,5 l", "uno coma cinco litros"},
        {"20 °C", "veinte grados"},
        {"20ºC", "veinte grados"},
        {"3 m²", "tres metros cuadrados"},
        {"2 h", "dos horas"},
        {"1 h", "una hora"},
        {"15 min", "quince minutos"},
        {"5km", "cinco kilómetros"},
        {"Son 3 kg. de naranjas.", "Son tres kilos de naranjas."},
        {"2 ha", "dos hectáreas"},
        {"21 ha", "veintiuna hectáreas"},
    });
}

TEST(Extended, AbbreviationsAndAcronyms) {
    expect_spoken({
        {"EE.UU. hoy", "Estados Unidos hoy"},
        {"EE. UU. hoy", "Estados Unidos hoy"},
        {"pág. 3", "página tres"},
        {"págs. 3", "páginas tres"},
        {"tel. 5", "teléfono cinco"},
        {"aprox. 5", "aproximadamente cinco"},
        {"núm. 5", "número cinco"},
        {"nº 5", "número cinco"},
        {"Ud. y Uds. y", "usted y ustedes y"},
        {"Sres. Dra. Avda. c/ Mayor", "señores doctora avenida calle Mayor"},
        {"c/Mayor", "calle Mayor"},
        {"Hierros S.A. y", "Hierros ese a y"},
        {"Vive en EE.UU.", "Vive en Estados Unidos."},
        {"DNI", "de ene i"},
        {"ONU", "ONU"},
        {"UE", "u e"},
        {"PDF", "pe de efe"},
        {"la OTAN y la UNESCO", "la OTAN y la UNESCO"},
        {"3,5 %", "tres coma cinco por ciento"},
        {"3,5%", "tres coma cinco por ciento"},
    });
}

TEST(Extended, NumbersAgreeWithTheNounTheyCount) {
    expect_spoken({
        {"1 hora", "una hora"},
        {"21 páginas", "veintiuna páginas"},
        {"200 personas", "doscientas personas"},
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
        "13:30:15",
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
    for (const std::string& t : texts) EXPECT_EQ(read_extended(t), t) << "input \"" << t << "\"";
}

TEST(Extended, TextIsReadUpToItsEndAndNoFurther) {
    // Forms cut short by the end of the text are no forms.
    for (const char* t : {"15/12/", "13:3", "€", "-", "1.", "siglo", "US$", "c", "EE.UU"})
        EXPECT_NO_THROW(read_extended(t)) << t;
    EXPECT_EQ(read_extended("15/12/"), "15/12/");
    EXPECT_EQ(read_extended("13:3"), "13:3");
    EXPECT_EQ(read_extended("EE.UU"), "Estados Unidos");
}

}  // namespace
}  // namespace vorex::text
