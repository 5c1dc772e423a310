// The table of the extended reading: what people write and the words vorex says for it, one row a
// form as written. Shared by the text tests (through normalise) and the runs of the binary
// ("[texto] ..." of VOREX_SHOW), which compare with runs of spaces made one and the ends trimmed.
#pragma once
#include <string>

namespace vorex::test {

struct ReadingCase {
    const char* in;
    const char* said;
};

// clang-format off
inline constexpr ReadingCase kReadingTable[] = {
    {"15/12/2026", "quince de diciembre de dos mil veintiséis"},
    {"15-12-2026", "quince de diciembre de dos mil veintiséis"},
    {"15.12.2026", "quince de diciembre de dos mil veintiséis"},
    {"1/1/2000", "uno de enero de dos mil"},
    {"13:30", "trece y treinta"},
    {"8:05", "ocho y cinco"},
    {"20:00", "veinte horas"},
    {"20:00 h", "veinte horas"},
    {"20€", "veinte euros"},
    {"20 €", "veinte euros"},
    {"€20", "veinte euros"},
    {"20 EUR", "veinte euros"},
    {"1€", "un euro"},
    {"2,50€", "dos euros con cincuenta céntimos"},
    {"1,01 €", "un euro con un céntimo"},
    {"$20", "veinte pesos"},
    {"20 $", "veinte pesos"},
    {"US$20", "veinte dólares"},
    {"20 USD", "veinte dólares"},
    {"1º", "primero"},
    {"1.º", "primero"},
    {"1ª", "primera"},
    {"1.ª", "primera"},
    {"1er", "primer"},
    {"3er", "tercer"},
    {"2º 3º 4º 5º 6º 7º 8º 9º 10º", "segundo tercero cuarto quinto sexto séptimo octavo noveno décimo"},
    {"2ª 3ª 4ª 5ª 6ª 7ª 8ª 9ª 10ª", "segunda tercera cuarta quinta sexta séptima octava novena décima"},
    {"siglo XXI", "siglo veintiuno"},
    {"siglo xix", "siglo diecinueve"},
    {"Felipe II", "Felipe segundo"},
    {"Juan Pablo II", "Juan Pablo segundo"},
    {"Alfonso XIII", "Alfonso trece"},
    {"capítulo IV", "capítulo cuatro"},
    {"tomo III", "tomo tres"},
    {"-5", "menos cinco"},
    {"−5", "menos cinco"},
    {"-3,5", "menos tres coma cinco"},
    {"1990-2000", "mil novecientos noventa a dos mil"},
    {"10-20", "diez a veinte"},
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
    {"15 min", "quince minutos"},
    // Abbreviations inside a sentence: at the end of the text their dot is kept as the full stop.
    {"EE.UU. y", "Estados Unidos y"},
    {"EE. UU. y", "Estados Unidos y"},
    {"pág. y", "página y"},
    {"págs. y", "páginas y"},
    {"tel. y", "teléfono y"},
    {"aprox. y", "aproximadamente y"},
    {"núm. y", "número y"},
    {"nº y", "número y"},
    {"Ud. y", "usted y"},
    {"Uds. y", "ustedes y"},
    {"Sres. y", "señores y"},
    {"Dra. y", "doctora y"},
    {"Avda. y", "avenida y"},
    {"c/ y", "calle y"},
    {"S.A. y", "ese a y"},
    {"DNI", "de ene i"},
    {"ONU", "ONU"},
    {"UE", "u e"},
    {"PDF", "pe de efe"},
    {"3,5 %", "tres coma cinco por ciento"},
    {"3,5%", "tres coma cinco por ciento"},
    {"1 hora", "una hora"},
    {"21 páginas", "veintiuna páginas"},
    {"200 personas", "doscientas personas"},
    // What real texts write: large numbers, decimals, ordinals before a noun, times with seconds and
    // the part of the day, initials, doubled-letter plurals, acronyms, codes, addresses, versions,
    // Roman numerals by context, years and command lines.
    {"Ganó 1 millón de euros y 21 millones de votos.", "Ganó un millón de euros y veintiún millones de votos."},
    {"1.500.000.000 euros", "mil quinientos millones de euros"},
    {"Un total de 1 000 000 de euros.", "Un total de un millón de euros."},
    {"19,99 euros; 12,75 %", "diecinueve euros con noventa y nueve céntimos; doce coma setenta y cinco por ciento"},
    {"el 3º piso; 1º dígito; el 21.º aniversario", "el tercer piso; primer dígito; el vigésimo primer aniversario"},
    {"a las 9.30 h; 11:59:01", "a las nueve y treinta; once horas, cincuenta y nueve minutos y un segundo"},
    {"a las 10 a. m.; 5 p. m.", "a las diez de la mañana; cinco de la tarde."},
    {"L.F. Céline; H.D. Thoreau; D. Juan", "ele efe Céline; hache de Thoreau; don Juan"},
    {"RR. HH.; CC. OO.; JJ. OO.", "recursos humanos; Comisiones Obreras; Juegos Olímpicos."},
    {"PYME, INEM, OPEP; ONGs, CDs", "PYME, INEM, OPEP; oenegés, cedés"},
    {"CO2, F1, 2x1, MP3", "ce o dos, efe uno, dos por uno, eme pe tres"},
    {"https://www.debian.org/doc/; ana@correo.es; /usr/bin",
     "hache te te pe ese, dos puntos, barra barra, uve doble uve doble uve doble punto debian punto org barra doc "
     "barra; ana arroba correo punto es; barra u ese erre barra bin"},
    {"2.1.5. Debian; versión 2.100", "dos punto uno punto cinco. Debian; versión dos punto cien"},
    {"S.IV a.C.; la II Guerra Mundial; El Padrino III",
     "siglo cuarto antes de Cristo; la segunda Guerra Mundial; El Padrino tres"},
    {"(-1994); del 1990-2000", "(mil novecientos noventa y cuatro ); de mil novecientos noventa a dos mil"},
    {"$ TZ='America/Los_Angeles' date",
     "te zeta igual comilla America barra Los guion bajo Angeles comilla date"},
};
// clang-format on

// Runs of spaces made one, the ends trimmed: the normaliser's spacing is not what is compared.
inline std::string squeeze(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace vorex::test
