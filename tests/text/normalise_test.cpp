// Normalisation: number words, decimals, abbreviations and symbols as they appear in the
// normalised text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/front.hpp"

namespace vorex::text {
namespace {

// Checks normalise() on its own, without the extended reading in front, and below1000(), the
// helper for numbers under a thousand, directly. Results are compared byte for byte, spaces
// included: words put in for numbers and abbreviations bring their own trailing space, and the
// text's own space follows it. That is why "21 años" gives two spaces before the noun, and a
// rewrite that tidied them would fail here.
struct Case {
    std::string in;
    std::string want;
};

void expect_all(const std::vector<Case>& cases) {
    for (const auto& [in, want] : cases) EXPECT_EQ(normalise(in), want) << "input \"" << in << "\"";
}

// Leading zeros do not count, and digits are read even between letters. Before "mil" the short
// form has no accent here: "veintiun mil".
TEST(Normalise, NumberWords) {
    expect_all({
        {"21", "veintiuno "},
        {"21000", "veintiun mil "},
        {"100000", "cien mil "},
        {"101", "ciento uno "},
        {"1000000", "un millón "},
        {"2500000", "dos millones quinientos mil "},
        {"31000000", "treinta y un millones "},
        {"0", "cero "},
        {"007", "siete "},
        {"100", "cien "},
        {"115", "ciento quince "},
        {"200", "doscientos "},
        {"1001", "mil uno "},
        {"41000", "cuarenta y un mil "},
        {"1000001", "un millón uno "},
        {"101000", "ciento un mil "},
        {"999999999",
         "novecientos noventa y nueve millones novecientos noventa y nueve mil novecientos noventa y nueve "},
        {"21 años", "veintiuno  años"},
        {"a21b", "aveintiuno b"},
    });
}

// A dot followed by exactly three digits groups thousands, whatever the length of the group before
// it; with two or four digits behind it, it is a decimal point. Decimals are spoken digit by
// digit, so "3,14" ends in "uno cuatro".
TEST(Normalise, ThousandsSeparatorAndDecimals) {
    expect_all({
        {"1.000", "mil "},
        {"12.345", "doce mil trescientos cuarenta y cinco "},
        {"1.000.000", "un millón "},
        {"1234.567", "un millón doscientos treinta y cuatro mil quinientos sesenta y siete "},
        {"3,14", "tres coma uno cuatro "},
        {"1.50", "uno coma cinco cero "},
        {"3.1416", "tres coma uno cuatro uno seis "},  // four digits: a decimal point
        {"1.000,5", "mil coma cinco "},
        {"2,5 kilos", "dos coma cinco  kilos"},
        // No decimals: the mark stays in the text.
        {"5.", "cinco ."},
        {"5,", "cinco ,"},
        {"5, 6", "cinco , seis "},
        {"5.a", "cinco .a"},
    });
}

// 999999999 is the largest value put into words. The limit concerns the value, not the number of
// digits, so twelve zeros before a 1 still give "uno", and decimals are read even after an
// enormous whole part.
TEST(Normalise, EnormousNumbers) {
    expect_all({
        {"1000000000", "un número enorme "},
        {"99999999999", "un número enorme "},
        {"1.000.000.000", "un número enorme "},
        {"0000000000001", "uno "},
        // A run far beyond any integer type must neither overflow nor be read in pieces.
        {std::string(5000, '9') + " y", "un número enorme  y"},
        {std::string(3000, '9') + ",25", "un número enorme coma dos cinco "},
    });
}

// apocope changes only a final "uno": 101 becomes "ciento un", while 100 stays "cien" either way.
TEST(Normalise, Below1000ShortForms) {
    struct Row {
        int n, apocope;
        const char* want;
    };
    // clang-format off
    constexpr Row rows[] = {
        {1, 1, "un "},          {1, 0, "uno "},          {21, 1, "veintiun "},
        {21, 0, "veintiuno "},  {31, 1, "treinta y un "}, {31, 0, "treinta y uno "},
        {100, 1, "cien "},      {101, 1, "ciento un "},   {30, 0, "treinta "},
        {999, 0, "novecientos noventa y nueve "},        {16, 0, "dieciséis "},
    };
    // clang-format on
    for (const auto& [n, apocope, want] : rows) {
        std::string buf = "x ";
        below1000(buf, n, apocope);
        EXPECT_EQ(buf, std::string("x ") + want) << "n=" << n << " apocope=" << apocope;
    }
}

// The dot must be followed by a space or the end of the text, and no ASCII letter may stand before
// the abbreviation; a digit may, as in "3km.". The long run of "s" checks that a match deep inside
// a word is still refused.
TEST(Normalise, Abbreviations) {
    expect_all({
        {"Sr. Pérez", "señor  Pérez"},
        {"Sr.García", "Sr.García"},   // no space after the '.'
        {"Hola Sr.", "Hola señor "},  // '.' as the last byte
        {"sra. Ruiz", "señora  Ruiz"},
        {"SRTA. Gil", "señorita  Gil"},
        {"Dra. y Dr. x", "doctora  y doctor  x"},
        {"etc. ", "etcétera  "},
        {"Uds. van", "ustedes  van"},
        {"tel. 5", "teléfono  cinco "},
        {"3km. de", "tres kilómetros  de"},
        {"5 kg. y 2 cm. o 1 mb. o 1 gb. pag. av. ud.",
         "cinco  kilos  y dos  centímetros  o uno  megabytes  o uno  gigabytes  página  avenida  usted "},
        {"Mr. x", "Mr. x"},    // not in the table
        {"usr. x", "usr. x"},  // inside a word
        {"etc.\n", "etc.\n"},  // only a space counts after the '.'
        {"Sr", "Sr"},
        {"ñsr. x", "ñseñor  x"},  // the byte before is no ASCII letter
        {std::string(20, 's') + "r. x", std::string(20, 's') + "r. x"},
    });
}

// Symbol words carry a space on both sides, so "tú&yo" does not run together.
TEST(Normalise, Symbols) {
    expect_all({
        {"50%", "cincuenta  por ciento "},
        {"a$b", "a pesos b"},
        {"tú&yo", "tú y yo"},
        {"2+2=4", "dos  más dos  igual a cuatro "},
        {"yo@casa", "yo arroba casa"},
        {"¿Qué?\t\"x\"-(y)", "¿Qué?\t\"x\"-(y)"},
    });
}

// The explicit length of 6 carries the bytes behind the NUL into the call; they must not appear in
// the result. The NUL also counts as the end of the text after "Sr.", so the abbreviation is still
// expanded.
TEST(Normalise, StopsAtTheFirstNulByte) {
    EXPECT_EQ(normalise(std::string_view("12\0 34", 6)), "doce ");
    EXPECT_EQ(normalise(std::string_view("Sr.\0 x", 6)), "señor ");
    EXPECT_EQ(normalise(""), "");
}

}  // namespace
}  // namespace vorex::text
