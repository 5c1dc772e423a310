// The abbreviations of both readings and what they read as. The default reading (normalise) takes
// its rows by their letters: ASCII letters at a word start, compared in lower case, followed by
// ". " or a '.' that ends the text. The extended reading, which rewrites the text before the
// default one sees it, takes its rows by their whole written form (ASCII letters compared without
// case), which must end a word. No state.
#pragma once
#include <string_view>

namespace vorex::text {

// The readings that take a row.
enum class AbbrevIn : unsigned char { plain, extended, both };

struct Abbrev {
    std::string_view written;  // as written, with its dots: "Sra.", "EE. UU.", "c/"
    std::string_view words;    // what it reads as
    AbbrevIn in;
};

// clang-format off
inline constexpr Abbrev ABBREVS[] = {
    {"Sr.", "señor", AbbrevIn::plain},
    {"Sra.", "señora", AbbrevIn::plain},
    {"Srta.", "señorita", AbbrevIn::plain},
    {"Dr.", "doctor", AbbrevIn::plain},
    {"Dra.", "doctora", AbbrevIn::both},
    {"etc.", "etcétera", AbbrevIn::plain},
    {"Ud.", "usted", AbbrevIn::both},
    {"Uds.", "ustedes", AbbrevIn::both},
    {"av.", "avenida", AbbrevIn::plain},
    {"tel.", "teléfono", AbbrevIn::both},
    {"pag.", "página", AbbrevIn::plain},
    {"km.", "kilómetros", AbbrevIn::plain},
    {"kg.", "kilos", AbbrevIn::plain},
    {"cm.", "centímetros", AbbrevIn::plain},
    {"mb.", "megabytes", AbbrevIn::plain},
    {"gb.", "gigabytes", AbbrevIn::plain},
    {"EE.UU.", "Estados Unidos", AbbrevIn::extended},
    {"EE. UU.", "Estados Unidos", AbbrevIn::extended},
    {"EE.UU", "Estados Unidos", AbbrevIn::extended},
    {"EEUU", "Estados Unidos", AbbrevIn::extended},
    {"pág.", "página", AbbrevIn::extended},
    {"págs.", "páginas", AbbrevIn::extended},
    {"tfno.", "teléfono", AbbrevIn::extended},
    {"telf.", "teléfono", AbbrevIn::extended},
    {"aprox.", "aproximadamente", AbbrevIn::extended},
    {"núm.", "número", AbbrevIn::extended},
    {"núms.", "números", AbbrevIn::extended},
    {"nº", "número", AbbrevIn::extended},
    {"n.º", "número", AbbrevIn::extended},
    {"Vd.", "usted", AbbrevIn::extended},
    {"Vds.", "ustedes", AbbrevIn::extended},
    {"Sres.", "señores", AbbrevIn::extended},
    {"Sras.", "señoras", AbbrevIn::extended},
    {"Srs.", "señores", AbbrevIn::extended},
    {"Dras.", "doctoras", AbbrevIn::extended},
    {"Dres.", "doctores", AbbrevIn::extended},
    {"Dña.", "doña", AbbrevIn::extended},
    {"Sta.", "santa", AbbrevIn::extended},
    {"Sto.", "santo", AbbrevIn::extended},
    {"Avda.", "avenida", AbbrevIn::extended},
    {"Pza.", "plaza", AbbrevIn::extended},
    {"c/", "calle", AbbrevIn::extended},
    {"c/u", "cada uno", AbbrevIn::extended},
    {"S.A.", "ese a", AbbrevIn::extended},
    {"S.L.", "ese ele", AbbrevIn::extended},
    {"p. ej.", "por ejemplo", AbbrevIn::extended},
    {"a. C.", "antes de Cristo", AbbrevIn::extended},
    {"a.C.", "antes de Cristo", AbbrevIn::extended},
    {"d. C.", "después de Cristo", AbbrevIn::extended},
    {"d.C.", "después de Cristo", AbbrevIn::extended},
    {"máx.", "máximo", AbbrevIn::extended},
    {"mín.", "mínimo", AbbrevIn::extended},
    {"dcha.", "derecha", AbbrevIn::extended},
    {"izq.", "izquierda", AbbrevIn::extended},
    {"izqda.", "izquierda", AbbrevIn::extended},
    {"art.", "artículo", AbbrevIn::extended},
    {"cap.", "capítulo", AbbrevIn::extended},
    {"vol.", "volumen", AbbrevIn::extended},
    // Plurals written with the letters doubled.
    {"RR. HH.", "recursos humanos", AbbrevIn::extended},
    {"RR.HH.", "recursos humanos", AbbrevIn::extended},
    {"CC. OO.", "Comisiones Obreras", AbbrevIn::extended},
    {"CC.OO.", "Comisiones Obreras", AbbrevIn::extended},
    {"JJ. OO.", "Juegos Olímpicos", AbbrevIn::extended},
    {"JJ.OO.", "Juegos Olímpicos", AbbrevIn::extended},
    {"FF. AA.", "Fuerzas Armadas", AbbrevIn::extended},
    {"FF.AA.", "Fuerzas Armadas", AbbrevIn::extended},
    {"CC. AA.", "comunidades autónomas", AbbrevIn::extended},
    {"CC.AA.", "comunidades autónomas", AbbrevIn::extended},
    {"AA. VV.", "autores varios", AbbrevIn::extended},
    {"AA.VV.", "autores varios", AbbrevIn::extended},
    {"SS. MM.", "Sus Majestades", AbbrevIn::extended},
    {"SS.MM.", "Sus Majestades", AbbrevIn::extended},
    {"FF. CC.", "ferrocarriles", AbbrevIn::extended},
    {"FF.CC.", "ferrocarriles", AbbrevIn::extended},
    {"DD. HH.", "derechos humanos", AbbrevIn::extended},
    {"DD.HH.", "derechos humanos", AbbrevIn::extended},
    {"EE. MM.", "Estados miembros", AbbrevIn::extended},
    {"EE.MM.", "Estados miembros", AbbrevIn::extended},
};
// clang-format on

}  // namespace vorex::text
