// The extended reading: each form (date, time, range, amount with its unit or noun, ordinal,
// prefixed currency, minus sign, abbreviation, Roman numeral, acronym) is a small reader tried at
// the start of a token; the first that reads the text there gives its words. UTF-8 in and out;
// bytes no reader takes are copied unchanged. Touches no run-long state.
#include "text/extended.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "text/abbreviations.hpp"
#include "text/cardinal.hpp"
#include "text/extended_scan.hpp"
#include "text/number_words.hpp"

namespace vorex::text {
namespace ext {

// ---------------------------------------------------------------------------------------------
// Cardinal numbers with agreement: "uno" alone, "un" before a masculine noun, "una" before a
// feminine one (also "veintiuna", "doscientas"). Millions are masculine whatever follows.

constexpr std::int64_t kMaxNumber = 999999999999999;  // below a thousand billions; larger ones are left as written
constexpr std::int64_t kEnormous = 1000000000;        // the normaliser reads no number from here up

std::string cardinal(std::int64_t n, Agree a) { return text::cardinal(n, {a, true}); }

// "un millón de euros", "dos millones de personas": whole millions take "de" before a noun.
bool whole_millions(std::int64_t n) { return n >= 1000000 && n % 1000000 == 0; }

// ---------------------------------------------------------------------------------------------
// Ordinals 1 to 100: 21 -> "vigésimo primero", feminine "vigésima primera", short "vigésimo primer".

// clang-format off
inline constexpr const char* ORD_UNITS[10] = {"",       "primero", "segundo", "tercero", "cuarto",
                                              "quinto", "sexto",   "séptimo", "octavo",  "noveno"};
inline constexpr const char* ORD_TEENS[10] = {"décimo",        "undécimo",     "duodécimo",    "decimotercero",
                                              "decimocuarto",  "decimoquinto", "decimosexto",  "decimoséptimo",
                                              "decimoctavo",   "decimonoveno"};
inline constexpr const char* ORD_TENS[10] = {"",           "décimo",       "vigésimo",    "trigésimo",
                                             "cuadragésimo", "quincuagésimo", "sexagésimo", "septuagésimo",
                                             "octogésimo",   "nonagésimo"};
// clang-format on

// Every ordinal word ends in 'o'; the feminine ends in 'a'.
std::string feminine(std::string w) {
    for (std::size_t k = 0; k < w.size(); ++k)
        if (w[k] == 'o' && (k + 1 == w.size() || w[k + 1] == ' ')) w[k] = 'a';
    return w;
}

// Empty when n is outside 1 to 100. short_form: "primer", "tercer" (before a masculine noun).
std::string ordinal(int n, bool fem, bool short_form) {
    std::string out;
    if (n < 1 || n > 100) return out;
    if (n == 100) out = "centésimo";
    else if (n >= 10 && n < 20) out = ORD_TEENS[n - 10];
    else {
        put(out, ORD_TENS[n / 10]);
        put(out, ORD_UNITS[n % 10]);
    }
    if (fem) return feminine(out);
    if (short_form && (out.ends_with("primero") || out.ends_with("tercero"))) out.pop_back();
    return out;
}

// ---------------------------------------------------------------------------------------------
// Numbers as written

constexpr const char* kGlue = "-/.:,";  // a separator between two digits joins them into one form

// text[i] is a digit that is not glued to a number before it ("3/4": the 4 is glued).
bool number_start(std::string_view text, std::size_t i) {
    if (i >= text.size() || !is_digit(text[i])) return false;
    if (i >= 2 && std::string_view(kGlue).find(text[i - 1]) != std::string_view::npos && is_digit(text[i - 2]))
        return false;
    return true;
}

// A digit, or a separator and a digit, follows at j: the number goes on and is no form of its own.
bool glued_after(std::string_view text, std::size_t j) {
    if (j >= text.size()) return false;
    if (is_digit(text[j])) return true;
    return j + 1 < text.size() && std::string_view(kGlue).find(text[j]) != std::string_view::npos &&
           is_digit(text[j + 1]);
}

struct Num {
    std::int64_t value = 0;     // integer part, thousands dots skipped; at most kMaxNumber
    std::size_t end = 0;        // index after the number, decimals included
    std::string_view written;   // the whole number as written
    std::string_view decimals;  // digits after ',' or '.', empty when none
    bool spaced = false;        // thousands separated by spaces ("1 000 000")
};

// Thousands separated by a space, a no-break space or a narrow one, as the Academy writes numbers
// of five digits and more: "12 345", "1 000 000". The index after the number, or i when the digits
// at i are not written so.
std::size_t spaced_end(std::string_view text, std::size_t i) {
    constexpr const char* GAPS[] = {" ", "\xC2\xA0", "\xE2\x80\xAF", "\xE2\x80\x89"};
    std::size_t j = i, digits = 0;
    while (j < text.size() && is_digit(text[j]) && j - i < 3) ++j;
    if (j == i || (j < text.size() && is_digit(text[j]))) return i;
    digits = j - i;
    for (bool more = true; more;) {
        more = false;
        for (const char* g : GAPS) {
            const std::size_t k = j + std::string_view(g).size();
            if (!starts_exact(text, j, g) || k + 3 > text.size()) continue;
            if (!is_digit(text[k]) || !is_digit(text[k + 1]) || !is_digit(text[k + 2])) continue;
            if (k + 3 < text.size() && is_digit(text[k + 3])) continue;
            j = k + 3;
            digits += 3;
            more = true;
            break;
        }
    }
    // "91 234 56 78" is a telephone number: more digits after a gap end no spaced number.
    const std::size_t k = skip_gap(text, j);
    if (k != j && k < text.size() && is_digit(text[k])) return i;
    return digits >= 5 ? j : i;
}

// A number at i read as the normaliser reads it ("1.000,5"); none when it is glued to a number
// before it or too large.
std::optional<Num> read_num(std::string_view text, std::size_t i) {
    if (!number_start(text, i)) return std::nullopt;
    Num n;
    std::size_t j = i;
    if (const std::size_t e = spaced_end(text, i); e != i) {
        for (std::size_t k = i; k < e; ++k)
            if (is_digit(text[k]) && n.value <= kMaxNumber) n.value = n.value * 10 + (text[k] - '0');
        n.spaced = true;
        j = e;
    }
    while (!n.spaced && j < text.size()) {
        if (is_digit(text[j])) {
            if (n.value <= kMaxNumber) n.value = n.value * 10 + (text[j] - '0');
            ++j;
        } else if (thousands_dot(text, j)) {
            ++j;
        } else {
            break;
        }
    }
    if (n.value > kMaxNumber) return std::nullopt;
    if (j + 1 < text.size() && (text[j] == ',' || text[j] == '.') && is_digit(text[j + 1])) {
        std::size_t k = j + 1;
        while (k < text.size() && is_digit(text[k])) ++k;
        n.decimals = text.substr(j + 1, k - j - 1);
        j = k;
    }
    n.end = j;
    n.written = text.substr(i, j - i);
    return n;
}

// A plain run of 1 to max digits at i ("08"); its value, and its end in *end.
std::optional<int> read_digits(std::string_view text, std::size_t i, std::size_t max, std::size_t* end) {
    std::size_t j = i;
    int v = 0;
    while (j < text.size() && is_digit(text[j]) && j - i < max) v = v * 10 + (text[j++] - '0');
    if (j == i || (j < text.size() && is_digit(text[j]))) return std::nullopt;
    *end = j;
    return v;
}

// ---------------------------------------------------------------------------------------------
// Form: dates. "15/12/2026", "15-12-2026", "15.12.2026", "1/1/00", "2026-12-15"
// -> "quince de diciembre de dos mil veintiséis"; a two-digit year: "del veintiséis", "del cero cinco".

// clang-format off
inline constexpr const char* MONTHS[13] = {"",      "enero",  "febrero", "marzo",      "abril",   "mayo",     "junio",
                                           "julio", "agosto", "septiembre", "octubre", "noviembre", "diciembre"};
// clang-format on

std::string date_words(int day, int month, int year, std::size_t year_digits) {
    std::string out = cardinal(day, Agree::kAlone);
    put(out, "de");
    put(out, MONTHS[month]);
    if (year_digits == 4) {
        put(out, "de");
        put(out, cardinal(year, Agree::kAlone));
    } else {
        put(out, "del");
        if (year < 10) put(out, "cero");
        put(out, cardinal(year, Agree::kAlone));
    }
    return out;
}

std::optional<Read> read_date(std::string_view text, std::size_t i) {
    if (!number_start(text, i)) return std::nullopt;
    std::size_t a = 0, b = 0, c = 0;
    const auto first = read_digits(text, i, 4, &a);
    if (!first || a >= text.size()) return std::nullopt;
    const char sep = text[a];
    if (sep != '/' && sep != '-' && sep != '.') return std::nullopt;
    const auto second = read_digits(text, a + 1, 2, &b);
    if (!second || b >= text.size() || text[b] != sep) return std::nullopt;
    const auto third = read_digits(text, b + 1, 4, &c);
    if (!third || glued_after(text, c)) return std::nullopt;
    const std::size_t n1 = a - i, n3 = c - b - 1;
    if (n1 == 4 && sep == '-' && n3 <= 2) {  // year-month-day
        if (*second < 1 || *second > 12 || *third < 1 || *third > 31) return std::nullopt;
        return Read{c, date_words(*third, *second, *first, 4)};
    }
    if (n1 > 2 || (n3 != 2 && n3 != 4)) return std::nullopt;
    if (*first < 1 || *first > 31 || *second < 1 || *second > 12) return std::nullopt;
    return Read{c, date_words(*first, *second, *third, n3)};
}

// ---------------------------------------------------------------------------------------------
// Form: times. "13:30" -> "trece y treinta", "8:05" -> "ocho y cinco", "20:00" and "20:00 h" ->
// "veinte horas", "1:00" -> "una". Hours 0 to 23 are feminine ("veintiuna y diez").

// A lone "h" after a time (with or without a space) belongs to it.
std::size_t hour_mark(std::string_view text, std::size_t j) {
    const std::size_t k = skip_gap(text, j);
    if (k < text.size() && text[k] == 'h' && !word_at(text, k + 1)) return k + 1;
    return j;
}

// "a. m.", "p. m." and their other spellings after a time: the part of the day.
struct DayPart {
    const char* written;
    bool pm;
};
// clang-format off
inline constexpr DayPart DAY_PARTS[] = {{"a. m.", false}, {"a.m.", false}, {"a. m", false}, {"a.m", false},
                                        {"am", false},    {"p. m.", true}, {"p.m.", true}, {"p. m", true},
                                        {"p.m", true},    {"pm", true}};
// clang-format on

// The hour 1 to 12 and a or p: "de la mañana", "del mediodía", "de la tarde", "de la noche".
const char* day_part_words(int h, bool pm) {
    if (!pm) return h == 12 ? "de la noche" : "de la mañana";
    if (h == 12) return "del mediodía";
    return h <= 7 ? "de la tarde" : "de la noche";
}

// The day part after a time or an hour at j: its words and the index after it (the final '.' of
// "a. m." at a line end stays the full stop).
std::optional<Read> day_part(std::string_view text, std::size_t j, int h) {
    if (h < 1 || h > 12) return std::nullopt;
    const std::size_t k = skip_gap(text, j);
    for (const DayPart& d : DAY_PARTS) {
        const std::string_view w = d.written;
        if (!starts_folded(text, k, w) || word_at(text, k + w.size())) continue;
        std::size_t end = k + w.size();
        if (w.back() == '.' && (end == text.size() || text[end] == '\n')) --end;
        return Read{end, day_part_words(h, d.pm)};
    }
    return std::nullopt;
}

// "una hora", "dos minutos", "un segundo": a part of "11:59:01", none when 0.
void time_part(std::string& out, int n, Agree a, const char* one, const char* many) {
    if (n == 0) return;
    put(out, cardinal(n, a));
    put(out, n == 1 ? one : many);
}

// "11:59:01" -> "once horas, cincuenta y nueve minutos y un segundo".
std::string with_seconds(int h, int m, int sec) {
    std::string hours, rest;
    time_part(hours, h, Agree::kFem, "hora", "horas");
    if (h == 0) hours = "cero horas";
    time_part(rest, m, Agree::kMasc, "minuto", "minutos");
    if (sec != 0) {
        if (!rest.empty()) put(rest, "y");
        time_part(rest, sec, Agree::kMasc, "segundo", "segundos");
    }
    if (rest.empty()) return hours;
    if (m != 0 && sec != 0) return hours + ", " + rest;
    return hours + " y " + rest;
}

// The time's separator: ':' always, '.' only with "h" after it or "la"/"las" before it
// ("a las 9.30"), since "9.30" alone is a decimal.
bool time_sep(std::string_view text, std::size_t i, std::size_t a, std::size_t b) {
    if (text[a] == ':') return true;
    if (text[a] != '.') return false;
    if (hour_mark(text, b) != b) return true;
    const std::string_view before = word_behind(text, i);
    return same_folded(before, "las") || same_folded(before, "la");
}

std::optional<Read> read_time(std::string_view text, std::size_t i) {
    if (!number_start(text, i)) return std::nullopt;
    std::size_t a = 0, b = 0, c = 0;
    const auto h = read_digits(text, i, 2, &a);
    if (!h || *h > 23 || a + 1 >= text.size() || (text[a] != ':' && text[a] != '.')) return std::nullopt;
    const auto m = read_digits(text, a + 1, 2, &b);
    if (!m || b - a - 1 != 2 || *m > 59 || !time_sep(text, i, a, b)) return std::nullopt;
    if (text[a] == ':' && b + 2 < text.size() && text[b] == ':') {
        const auto sec = read_digits(text, b + 1, 2, &c);
        if (sec && c - b - 1 == 2 && *sec <= 59 && !glued_after(text, c))
            return Read{hour_mark(text, c), with_seconds(*h, *m, *sec)};
    }
    if (glued_after(text, b)) return std::nullopt;
    std::string out = cardinal(*h, Agree::kFem);
    const std::size_t end = hour_mark(text, b);
    if (*m != 0) {
        put(out, "y");
        put(out, cardinal(*m, Agree::kAlone));
    }
    if (const auto part = day_part(text, end, *h)) {
        put(out, part->words);
        return Read{part->end, out};
    }
    if (*m == 0 && *h != 1 && !starts_folded(text, skip_gap(text, end), "horas")) put(out, "horas");
    return Read{end, out};
}

// Form: an hour before its part of the day. "10 a. m." -> "diez de la mañana", "5 p. m." -> "cinco
// de la tarde".
std::optional<Read> read_clock_hour(std::string_view text, std::size_t i) {
    if (!number_start(text, i)) return std::nullopt;
    std::size_t a = 0;
    const auto h = read_digits(text, i, 2, &a);
    if (!h) return std::nullopt;
    auto part = day_part(text, a, *h);
    if (!part) return std::nullopt;
    part->words = cardinal(*h, Agree::kFem) + " " + part->words;
    return part;
}

// ---------------------------------------------------------------------------------------------
// Units, currencies and nouns after a number. Compared byte for byte; the longest that matches
// and ends a word is taken.

struct Unit {
    const char* written;
    const char* one;   // after 1
    const char* many;  // after any other number
    Agree agree;
};
// clang-format off
inline constexpr Unit UNITS[] = {
    {"km/h", "kilómetro por hora", "kilómetros por hora", Agree::kMasc},
    {"m/s", "metro por segundo", "metros por segundo", Agree::kMasc},
    {"km²", "kilómetro cuadrado", "kilómetros cuadrados", Agree::kMasc},
    {"km2", "kilómetro cuadrado", "kilómetros cuadrados", Agree::kMasc},
    {"m²", "metro cuadrado", "metros cuadrados", Agree::kMasc},
    {"m2", "metro cuadrado", "metros cuadrados", Agree::kMasc},
    {"cm²", "centímetro cuadrado", "centímetros cuadrados", Agree::kMasc},
    {"m³", "metro cúbico", "metros cúbicos", Agree::kMasc},
    {"m3", "metro cúbico", "metros cúbicos", Agree::kMasc},
    {"km", "kilómetro", "kilómetros", Agree::kMasc},
    {"m", "metro", "metros", Agree::kMasc},
    {"cm", "centímetro", "centímetros", Agree::kMasc},
    {"mm", "milímetro", "milímetros", Agree::kMasc},
    {"ha", "hectárea", "hectáreas", Agree::kFem},
    {"kg", "kilo", "kilos", Agree::kMasc},
    {"g", "gramo", "gramos", Agree::kMasc},
    {"mg", "miligramo", "miligramos", Agree::kMasc},
    {"l", "litro", "litros", Agree::kMasc},
    {"ml", "mililitro", "mililitros", Agree::kMasc},
    {"cl", "centilitro", "centilitros", Agree::kMasc},
    {"h", "hora", "horas", Agree::kFem},
    {"min", "minuto", "minutos", Agree::kMasc},
    {"s", "segundo", "segundos", Agree::kMasc},
    {"°C", "grado", "grados", Agree::kMasc},
    {"ºC", "grado", "grados", Agree::kMasc},  // the ordinal sign written for the degree sign
    {"°F", "grado Fahrenheit", "grados Fahrenheit", Agree::kMasc},
    {"°", "grado", "grados", Agree::kMasc},
    {"KB", "kilobyte", "kilobytes", Agree::kMasc},
    {"MB", "megabyte", "megabytes", Agree::kMasc},
    {"GB", "gigabyte", "gigabytes", Agree::kMasc},
    {"TB", "terabyte", "terabytes", Agree::kMasc},
};
// clang-format on

struct Currency {
    const char* written;
    const char* one;
    const char* many;
    Agree agree;
    const char* cent;   // the hundredth part, after 1
    const char* cents;  // after any other number
};
// "$" is the peso, as the normaliser reads it.
// clang-format off
inline constexpr Currency CURRENCIES[] = {
    {"€", "euro", "euros", Agree::kMasc, "céntimo", "céntimos"},
    {"EUR", "euro", "euros", Agree::kMasc, "céntimo", "céntimos"},
    {"$", "peso", "pesos", Agree::kMasc, "centavo", "centavos"},
    {"US$", "dólar", "dólares", Agree::kMasc, "centavo", "centavos"},
    {"USD", "dólar", "dólares", Agree::kMasc, "centavo", "centavos"},
    {"£", "libra", "libras", Agree::kFem, "penique", "peniques"},
    {"euros", "euro", "euros", Agree::kMasc, "céntimo", "céntimos"},
    {"euro", "euro", "euros", Agree::kMasc, "céntimo", "céntimos"},
    {"dólares", "dólar", "dólares", Agree::kMasc, "centavo", "centavos"},
    {"dólar", "dólar", "dólares", Agree::kMasc, "centavo", "centavos"},
    {"pesos", "peso", "pesos", Agree::kMasc, "centavo", "centavos"},
    {"peso", "peso", "pesos", Agree::kMasc, "centavo", "centavos"},
    {"GBP", "libra", "libras", Agree::kFem, "penique", "peniques"},
};
// clang-format on

// Nouns that make the number before them agree: "1 hora" -> "una hora", "21 años" -> "veintiún
// años". Compared without case in their ASCII letters; the noun itself is left as written.
struct Noun {
    const char* word;
    Agree agree;
};
// clang-format off
inline constexpr Noun NOUNS[] = {
    {"hora", Agree::kFem},      {"horas", Agree::kFem},     {"página", Agree::kFem},
    {"páginas", Agree::kFem},   {"pág", Agree::kFem},       {"págs", Agree::kFem},
    {"persona", Agree::kFem},   {"personas", Agree::kFem},  {"semana", Agree::kFem},
    {"semanas", Agree::kFem},   {"vez", Agree::kFem},       {"veces", Agree::kFem},
    {"casa", Agree::kFem},      {"casas", Agree::kFem},     {"cosa", Agree::kFem},
    {"cosas", Agree::kFem},     {"palabra", Agree::kFem},   {"palabras", Agree::kFem},
    {"mujer", Agree::kFem},     {"mujeres", Agree::kFem},   {"niña", Agree::kFem},
    {"niñas", Agree::kFem},     {"calle", Agree::kFem},     {"calles", Agree::kFem},
    {"plaza", Agree::kFem},     {"plazas", Agree::kFem},    {"línea", Agree::kFem},
    {"líneas", Agree::kFem},    {"noche", Agree::kFem},     {"noches", Agree::kFem},
    {"unidad", Agree::kFem},    {"unidades", Agree::kFem},  {"ciudad", Agree::kFem},
    {"ciudades", Agree::kFem},  {"empresa", Agree::kFem},   {"empresas", Agree::kFem},
    {"familia", Agree::kFem},   {"familias", Agree::kFem},  {"vivienda", Agree::kFem},
    {"viviendas", Agree::kFem}, {"habitación", Agree::kFem}, {"habitaciones", Agree::kFem},
    {"tonelada", Agree::kFem},  {"toneladas", Agree::kFem}, {"libra", Agree::kFem},
    {"libras", Agree::kFem},    {"peseta", Agree::kFem},    {"pesetas", Agree::kFem},
    {"milla", Agree::kFem},     {"millas", Agree::kFem},    {"entrada", Agree::kFem},
    {"entradas", Agree::kFem},  {"botella", Agree::kFem},   {"botellas", Agree::kFem},
    {"víctima", Agree::kFem},   {"víctimas", Agree::kFem},  {"década", Agree::kFem},
    {"décadas", Agree::kFem},   {"hija", Agree::kFem},      {"hijas", Agree::kFem},
    {"planta", Agree::kFem},    {"plantas", Agree::kFem},   {"año", Agree::kMasc},      {"años", Agree::kMasc},
    {"día", Agree::kMasc},      {"días", Agree::kMasc},     {"mes", Agree::kMasc},
    {"meses", Agree::kMasc},    {"minuto", Agree::kMasc},   {"minutos", Agree::kMasc},
    {"segundo", Agree::kMasc},  {"segundos", Agree::kMasc}, {"euro", Agree::kMasc},
    {"euros", Agree::kMasc},    {"dólar", Agree::kMasc},    {"dólares", Agree::kMasc},
    {"peso", Agree::kMasc},     {"pesos", Agree::kMasc},    {"kilo", Agree::kMasc},
    {"kilos", Agree::kMasc},    {"metro", Agree::kMasc},    {"metros", Agree::kMasc},
    {"kilómetro", Agree::kMasc}, {"kilómetros", Agree::kMasc}, {"litro", Agree::kMasc},
    {"litros", Agree::kMasc},   {"grado", Agree::kMasc},    {"grados", Agree::kMasc},
    {"punto", Agree::kMasc},    {"puntos", Agree::kMasc},   {"hombre", Agree::kMasc},
    {"hombres", Agree::kMasc},  {"niño", Agree::kMasc},     {"niños", Agree::kMasc},
    {"libro", Agree::kMasc},    {"libros", Agree::kMasc},   {"habitante", Agree::kMasc},
    {"habitantes", Agree::kMasc}, {"voto", Agree::kMasc},   {"votos", Agree::kMasc},
    {"hijo", Agree::kMasc},     {"hijos", Agree::kMasc},    {"piso", Agree::kMasc},
    {"pisos", Agree::kMasc},    {"millón", Agree::kMasc},   {"millones", Agree::kMasc},
    {"billón", Agree::kMasc},   {"billones", Agree::kMasc},
};
// clang-format on

// The longest row of table whose written form starts at k and ends a word; its end in *end.
template <class Row, std::size_t N>
const Row* match(const Row (&table)[N], std::string_view text, std::size_t k, std::size_t* end) {
    const Row* best = nullptr;
    std::size_t best_len = 0;
    for (const Row& r : table) {
        const std::string_view w = r.written;
        if (w.size() > best_len && starts_exact(text, k, w) && !word_at(text, k + w.size())) {
            best = &r;
            best_len = w.size();
        }
    }
    if (best != nullptr) *end = k + best_len;
    return best;
}

std::optional<Agree> noun_after(std::string_view text, std::size_t k) {
    for (const Noun& n : NOUNS) {
        const std::string_view w = n.word;
        if (starts_folded(text, k, w) && !word_at(text, k + w.size())) return n.agree;
    }
    return std::nullopt;
}

// "3 kg. de naranjas": the dot of a unit written as an abbreviation, inside a sentence, goes with it.
std::size_t unit_dot(std::string_view text, std::size_t j) {
    if (j + 2 < text.size() && text[j] == '.' && text[j + 1] == ' ' && is_lower(text[j + 2])) return j + 1;
    return j;
}

// Two decimals after a comma are said as a number ("12,75" -> "doce coma setenta y cinco"),
// unless they begin with 0; other decimals are left as written, for the normaliser to say digit
// by digit ("1,5" -> "uno coma cinco").
bool two_decimals(const Num& n) {
    return n.decimals.size() == 2 && n.decimals[0] != '0' && n.written[n.written.size() - 3] == ',';
}

std::string decimal_words(const Num& n) {
    if (!two_decimals(n)) return std::string(n.written);
    std::string out = cardinal(n.value, Agree::kAlone);
    put(out, "coma");
    put(out, cardinal((n.decimals[0] - '0') * 10 + (n.decimals[1] - '0'), Agree::kAlone));
    return out;
}

// The decimals, then the plural.
std::string with_decimals(const Num& n, const char* many) {
    std::string out = decimal_words(n);
    put(out, many);
    return out;
}

// "un euro", "dos euros con cincuenta céntimos", "cincuenta céntimos", "un millón de euros".
std::string money_words(const Num& n, const Currency& c) {
    if (n.decimals.size() > 2) return with_decimals(n, c.many);
    int cents = 0;
    if (n.decimals.size() == 1) cents = (n.decimals[0] - '0') * 10;
    if (n.decimals.size() == 2) cents = (n.decimals[0] - '0') * 10 + (n.decimals[1] - '0');
    std::string out;
    if (n.value != 0 || cents == 0) {
        out = cardinal(n.value, c.agree);
        if (whole_millions(n.value)) put(out, "de");
        put(out, n.value == 1 ? c.one : c.many);
        if (cents != 0) put(out, "con");
    }
    if (cents != 0) {
        put(out, cardinal(cents, Agree::kMasc));
        put(out, cents == 1 ? c.cent : c.cents);
    }
    return out;
}

std::string unit_words(const Num& n, const Unit& u) {
    if (!n.decimals.empty()) return with_decimals(n, u.many);
    std::string out = cardinal(n.value, u.agree);
    if (whole_millions(n.value)) put(out, "de");
    put(out, n.value == 1 ? u.one : u.many);
    return out;
}

// Form: a number and what it counts. "20€", "20 EUR", "5 km", "120 km/h", "20 °C", "2,50 €";
// before a noun of the table only the number changes ("21 páginas" -> "veintiuna páginas").
// In Spain "$" is the dollar.
inline constexpr Currency DOLLAR_SIGN = {"$", "dólar", "dólares", Agree::kMasc, "centavo", "centavos"};

template <Dialect D>
const Currency* in_dialect(const Currency* c) {
    if (D == Dialect::esES && c != nullptr && std::string_view(c->written) == "$") return &DOLLAR_SIGN;
    return c;
}

template <Dialect D>
std::optional<Read> read_counted(std::string_view text, std::size_t i) {
    const auto n = read_num(text, i);
    if (!n) return std::nullopt;
    const std::size_t k = skip_gap(text, n->end);
    std::size_t end = 0;
    if (const Currency* c = in_dialect<D>(match(CURRENCIES, text, k, &end)))
        return Read{unit_dot(text, end), money_words(*n, *c)};
    if (const Unit* u = match(UNITS, text, k, &end)) return Read{unit_dot(text, end), unit_words(*n, *u)};
    if (k == n->end || !n->decimals.empty()) return std::nullopt;
    const auto agree = noun_after(text, k);
    if (!agree) return std::nullopt;
    std::string out = cardinal(n->value, *agree);
    if (whole_millions(n->value)) put(out, "de");
    return Read{n->end, out};
}

// Form: a currency before the amount. "€20", "$20", "US$20", "USD 20" -> "veinte euros" ...
template <Dialect D>
std::optional<Read> read_prefix_money(std::string_view text, std::size_t i) {
    std::size_t k = 0;
    const Currency* best = nullptr;
    for (const Currency& c : CURRENCIES) {
        const std::string_view w = c.written;
        if (starts_exact(text, i, w) && (best == nullptr || w.size() > std::string_view(best->written).size())) {
            best = &c;
            k = i + w.size();
        }
    }
    if (best == nullptr) return std::nullopt;
    const auto n = read_num(text, skip_gap(text, k));
    if (!n || word_at(text, n->end) || glued_after(text, n->end)) return std::nullopt;
    return Read{n->end, money_words(*n, *in_dialect<D>(best))};
}

// ---------------------------------------------------------------------------------------------
// Form: ranges. "1990-2000" -> "mil novecientos noventa a dos mil", "10-20 km" -> "diez a veinte
// kilómetros"; the first number agrees with a feminine noun after the second ("1-21 páginas").

template <Dialect D>
std::optional<Read> read_range(std::string_view text, std::size_t i) {
    const auto n1 = read_num(text, i);
    if (!n1 || !n1->decimals.empty() || n1->end + 1 >= text.size() || text[n1->end] != '-') return std::nullopt;
    const std::size_t j = n1->end + 1;
    if (!is_digit(text[j])) return std::nullopt;
    // The second number is read as if it stood alone; it must not run on into a third one.
    const std::string_view rest = text.substr(j);
    const auto n2 = read_num(rest, 0);
    if (!n2 || !n2->decimals.empty() || glued_after(rest, n2->end)) return std::nullopt;
    Agree first = Agree::kAlone;
    std::string second = cardinal(n2->value, Agree::kAlone);
    std::size_t end = j + n2->end;
    if (const auto counted = read_counted<D>(rest, 0)) {
        second = counted->words;
        end = j + counted->end;
        const std::size_t k = skip_gap(rest, n2->end);
        std::size_t unit_end = 0;
        const Unit* u = match(UNITS, rest, k, &unit_end);
        const Currency* c = match(CURRENCIES, rest, k, &unit_end);
        const auto noun = noun_after(rest, k);
        if ((u && u->agree == Agree::kFem) || (c && c->agree == Agree::kFem) || (noun && *noun == Agree::kFem))
            first = Agree::kFem;
    }
    std::string out = cardinal(n1->value, first);
    put(out, "a");
    put(out, second);
    return Read{end, out};
}

// Form: a range after "del" or "entre": "del 1990-2000" -> "de mil novecientos noventa a dos mil",
// "entre 1990-2000" -> "entre mil novecientos noventa y dos mil".
template <Dialect D>
std::optional<Read> read_range_after(std::string_view text, std::size_t i) {
    const bool del = starts_folded(text, i, "del ");
    if (!del && !starts_folded(text, i, "entre ")) return std::nullopt;
    const std::size_t k = i + (del ? 4 : 6);
    auto r = read_range<D>(text, k);
    if (!r) return std::nullopt;
    std::string out(del ? text.substr(i, 2) : text.substr(i, 5));
    std::string words = r->words;
    if (!del) words.replace(words.find(" a "), 3, " y ");
    put(out, words);
    return Read{r->end, out};
}

// ---------------------------------------------------------------------------------------------
// Form: numbers the normaliser would not say well. Two decimals after a comma ("12,75" -> "doce
// coma setenta y cinco"); thousands separated by spaces ("1 000 000"); from a thousand millions up
// ("1500000000" -> "mil quinientos millones"; the normaliser says "un número enorme").

std::optional<Read> read_plain_number(std::string_view text, std::size_t i) {
    const auto n = read_num(text, i);
    if (!n || glued_after(text, n->end)) return std::nullopt;
    if (two_decimals(*n) && !n->spaced) return Read{n->end, decimal_words(*n)};
    if (!n->decimals.empty() || (!n->spaced && n->value < kEnormous)) return std::nullopt;
    return Read{n->end, cardinal(n->value, Agree::kAlone)};
}

// Form: dotted numbers, as in versions, sections and addresses: "2.1.5" -> "dos punto uno punto
// cinco"; after "versión" also one dot ("versión 2.100" -> "versión dos punto cien"). Thousands
// ("1.500.000") and dates are read before.
std::optional<Read> read_dotted(std::string_view text, std::size_t i) {
    if (!number_start(text, i)) return std::nullopt;
    std::string out;
    std::size_t j = i, groups = 0;
    bool thousands = true;  // every group after the first has three digits
    for (;;) {
        std::size_t e = j;
        while (e < text.size() && is_digit(text[e]) && e - j < 9) ++e;
        if (e == j || (e < text.size() && is_digit(text[e]))) return std::nullopt;
        if (groups > 0 && e - j != 3) thousands = false;
        std::int64_t v = 0;
        for (std::size_t k = j; k < e; ++k) v = v * 10 + (text[k] - '0');
        if (groups > 0) put(out, "punto");
        put(out, cardinal(v, Agree::kAlone));
        ++groups;
        j = e;
        if (j + 1 >= text.size() || text[j] != '.' || !is_digit(text[j + 1])) break;
        ++j;
    }
    const std::string_view before = word_behind(text, i);
    const bool version = same_folded(before, "versión") || same_folded(before, "version") || same_folded(before, "v");
    if (groups < 2 || (groups == 2 && !version) || (thousands && !version) || glued_after(text, j)) return std::nullopt;
    return Read{j, out};
}

// ---------------------------------------------------------------------------------------------
// Form: ordinals. "1º", "1.º" -> "primero"; "1ª", "1.ª" -> "primera"; "1er", "3er" -> "primer",
// "tercer"; up to 100 ("21.ª" -> "vigésima primera").

struct OrdinalSign {
    const char* written;
    bool fem;
    bool short_form;
};
// clang-format off
inline constexpr OrdinalSign ORDINAL_SIGNS[] = {
    {"º", false, false}, {".º", false, false}, {"ª", true, false},
    {".ª", true, false}, {"er", false, true},  {".er", false, true},
};
// clang-format on

// Words after which an ordinal stands alone ("el 1.º de mayo", "llegó 3.º en la carrera"); before
// any other word it is the short form of a masculine noun's ordinal ("el 3.er piso", "el 3.º piso").
// clang-format off
inline constexpr const char* NOT_A_NOUN[] = {
    "de", "del", "y", "e", "o", "u", "en", "a", "al", "con", "por", "para", "que", "es", "fue", "ni", "sin",
    "entre", "desde", "hasta", "tras", "sobre", "como", "se", "lo", "la", "el", "los", "las", "le", "les"};
// clang-format on

bool before_noun(std::string_view text, std::size_t end) {
    const std::size_t k = skip_gap(text, end);
    if (k == end || !word_at(text, k) || is_digit(text[k])) return false;
    std::size_t e = k;
    while (word_at(text, e)) e += static_cast<unsigned char>(text[e]) == 0xC3 ? 2 : 1;
    const std::string_view w = text.substr(k, e - k);
    for (const char* n : NOT_A_NOUN)
        if (same_folded(w, n)) return false;
    return true;
}

std::optional<Read> read_ordinal(std::string_view text, std::size_t i) {
    if (!number_start(text, i)) return std::nullopt;
    std::size_t j = 0;
    const auto n = read_digits(text, i, 3, &j);
    if (!n) return std::nullopt;
    std::size_t end = 0;
    const OrdinalSign* sign = match(ORDINAL_SIGNS, text, j, &end);
    if (sign == nullptr) return std::nullopt;
    const bool short_form = sign->short_form || (!sign->fem && before_noun(text, end));
    std::string words = ordinal(*n, sign->fem, short_form);
    // "er" only where the short form exists: 1er, 3er, 21er, not 2er or 11er.
    if (words.empty() || (sign->short_form && !words.ends_with("primer") && !words.ends_with("tercer")))
        return std::nullopt;
    return Read{end, words};
}

// ---------------------------------------------------------------------------------------------
// Form: the minus sign. "-5", "−5" (U+2212), "-3,5" -> "menos 5", "menos 3,5": only before a
// digit, at the start of the text, after a space or after an opening sign.

inline constexpr const char* OPENING[] = {"(", "[", "{", "\"", "'", "¿", "¡", "«", "“", "‘"};
inline constexpr const char* MINUS[] = {"-", "−"};

bool opens_number(std::string_view text, std::size_t i) {
    if (i == 0) return true;
    const unsigned char c = text[i - 1];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return true;
    for (const char* o : OPENING) {
        const std::string_view w = o;
        if (i >= w.size() && text.substr(i - w.size(), w.size()) == w) return true;
    }
    return false;
}

// "(-1994)": a dash before a year alone in brackets is "until", not a sign; it is not said.
bool year_in_brackets(std::string_view text, std::size_t i, std::size_t digits) {
    std::size_t end = 0;
    return i > 0 && text[i - 1] == '(' && read_digits(text, digits, 4, &end) && end - digits == 4 &&
           end < text.size() && text[end] == ')';
}

std::optional<Read> read_minus(std::string_view text, std::size_t i) {
    if (starts_exact(text, i, "-") && year_in_brackets(text, i, i + 1)) return Read{i + 1, ""};
    for (const char* m : MINUS) {
        const std::string_view w = m;
        if (starts_exact(text, i, w) && i + w.size() < text.size() && is_digit(text[i + w.size()]) &&
            opens_number(text, i))
            return Read{i + w.size(), "menos "};
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Form: abbreviations, compared without case in their ASCII letters; the whole abbreviation must
// end a word. A final '.' that also ends the text or the line is kept as the full stop. The rows
// are those of text/abbreviations.hpp that the extended reading takes.

std::optional<Read> read_abbrev(std::string_view text, std::size_t i) {
    const Abbrev* best = nullptr;
    std::size_t best_len = 0;
    for (const Abbrev& a : ABBREVS) {
        const std::string_view w = a.written;
        if (a.in == AbbrevIn::plain) continue;
        if (w.size() <= best_len || !starts_folded(text, i, w)) continue;
        if (w.back() != '/' && word_at(text, i + w.size())) continue;
        best = &a;
        best_len = w.size();
    }
    if (best == nullptr) return std::nullopt;
    const std::size_t end = i + best_len;
    std::string out(best->words);
    const bool line_end = end == text.size() || text[end] == '\n' || text[end] == '\r';
    if (best->written.back() == '.' && line_end) out += '.';
    return Read{end, out};
}

// ---------------------------------------------------------------------------------------------
// Form: Roman numerals, only in context. After siglo, capítulo, tomo ... a cardinal ("siglo XXI"
// -> "siglo veintiuno", also "siglo xix" and "siglos XV y XVI"); after a capitalised name,
// I to X is an ordinal ("Felipe II" -> "Felipe segundo", "Isabel II" -> "Isabel segunda") and
// higher a cardinal ("Alfonso XIII" -> "Alfonso trece").

struct RomanAfter {
    const char* word;
    bool lower_ok;  // "siglo xix"; after the others "mi", "di", "vi" are words ("tomo mi café")
};
// clang-format off
inline constexpr RomanAfter ROMAN_AFTER[] = {
    {"siglo", true},    {"siglos", true}, {"capítulo", false}, {"capítulos", false}, {"tomo", false},
    {"tomos", false},   {"volumen", false}, {"parte", false},  {"acto", false},      {"libro", false},
    {"cap", false},     {"vol", false}};
// clang-format on
// Names of queens: their numeral is feminine.
// clang-format off
inline constexpr const char* QUEENS[] = {"Isabel", "Juana",  "María", "Catalina", "Leonor",
                                         "Victoria", "Urraca", "Berenguela", "Cristina", "Sofía"};
// clang-format on
// Joiners between two numerals of one context: "XV y XVI", "XV al XVI", "XV-XVI".
struct Joiner {
    const char* written;
    const char* words;
};
inline constexpr Joiner ROMAN_JOINERS[] = {{" y ", "y"}, {" o ", "o"}, {" al ", "al"}, {" a ", "a"}, {"-", "a"}};

struct RomanDigit {
    int value;
    const char* written;
};
// clang-format off
inline constexpr RomanDigit ROMAN[] = {{1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"},
                                       {90, "XC"},  {50, "L"},   {40, "XL"}, {10, "X"},   {9, "IX"},
                                       {5, "V"},    {4, "IV"},   {1, "I"}};
// clang-format on

// The value of a numeral written the usual way ("XIV", "xiv"), 0 for anything else ("IIII", "IC").
int roman_value(std::string_view w) {
    if (w.empty() || w.size() > 15) return 0;  // MMMDCCCLXXXVIII, the longest, has 15 letters
    std::string up;
    for (char c : w) up += static_cast<char>(is_lower(c) ? c - 'a' + 'A' : c);
    int value = 0;
    std::size_t k = 0;
    for (const RomanDigit& d : ROMAN)
        while (up.compare(k, std::string_view(d.written).size(), d.written) == 0) {
            value += d.value;
            k += std::string_view(d.written).size();
        }
    if (k != up.size() || value < 1 || value > 3999) return 0;
    std::string canonical;
    for (int v = value; const RomanDigit& d : ROMAN)
        for (; v >= d.value; v -= d.value) canonical += d.written;
    return canonical == up ? value : 0;
}

// The context word before a numeral, or none.
const RomanAfter* roman_context(std::string_view before) {
    for (const RomanAfter& r : ROMAN_AFTER)
        if (same_folded(before, r.word)) return &r;
    return nullptr;
}

// A context numeral and those joined to it, written in the same case: "XV y XVI" -> "quince y
// dieciséis".
Read roman_run(std::string_view text, std::size_t i, std::string_view w, int v) {
    Read r{i + w.size(), cardinal(v, Agree::kAlone)};
    for (bool more = true; more;) {
        more = false;
        for (const Joiner& j : ROMAN_JOINERS) {
            if (!starts_exact(text, r.end, j.written)) continue;
            const std::size_t k = r.end + std::string_view(j.written).size();
            const std::string_view next = ascii_word(text, k);
            const int nv = roman_value(next);
            if (nv == 0 || all_upper(next) != all_upper(w)) continue;
            put(r.words, j.words);
            put(r.words, cardinal(nv, Agree::kAlone));
            r.end = k + next.size();
            more = true;
            break;
        }
    }
    return r;
}

// Nouns after which a numeral before them is an ordinal that agrees: "la II Guerra Mundial" -> "la
// segunda Guerra Mundial", "el III Congreso" -> "el tercer Congreso".
struct RomanBefore {
    const char* word;
    bool fem;
};
// clang-format off
inline constexpr RomanBefore ROMAN_BEFORE[] = {
    {"Guerra", true},       {"República", true},   {"Internacional", true}, {"Cumbre", true},
    {"Feria", true},        {"Bienal", true},      {"Conferencia", true},   {"Asamblea", true},
    {"Edición", true},      {"Jornada", true},     {"Jornadas", true},      {"Legislatura", true},
    {"Cruzada", true},      {"Olimpiada", true},   {"Congreso", false},     {"Concilio", false},
    {"Festival", false},    {"Encuentro", false},  {"Premio", false},       {"Certamen", false},
    {"Simposio", false},    {"Reich", false},      {"Imperio", false},      {"Plan", false},
    {"Campeonato", false},  {"Salón", false},      {"Centenario", false},   {"Milenio", false},
};
// clang-format on

// The numeral at i (ending at end) stands before a noun of ROMAN_BEFORE: its ordinal.
std::optional<Read> roman_before(std::string_view text, std::size_t end, int v) {
    if (end >= text.size() || text[end] != ' ') return std::nullopt;
    for (const RomanBefore& r : ROMAN_BEFORE) {
        const std::string_view w = r.word;
        if (starts_exact(text, end + 1, w) && !word_at(text, end + 1 + w.size())) {
            std::string words = ordinal(v, r.fem, true);
            if (words.empty()) return std::nullopt;
            return Read{end, words};
        }
    }
    return std::nullopt;
}

// "El Padrino III", "La Celestina II": a name after a capitalised article is a title, and its
// numeral is said as a number.
bool title_before(std::string_view text, std::string_view name) {
    const std::size_t at = static_cast<std::size_t>(name.data() - text.data());
    const std::string_view article = word_behind(text, at);
    for (const char* a : {"El", "La", "Los", "Las"})
        if (article == a) return true;
    return false;
}

// Form: "S. IV", "S.XX", "s. XIX" -> "siglo cuarto", "siglo veinte": the century up to the tenth
// as an ordinal, from there as a number.
std::optional<Read> read_century(std::string_view text, std::size_t i) {
    if (!starts_folded(text, i, "s.")) return std::nullopt;
    const std::size_t k = skip_gap(text, i + 2);
    const std::string_view w = ascii_word(text, k);
    const int v = roman_value(w);
    if (v == 0 || w.find_first_not_of("IVX") != std::string_view::npos) return std::nullopt;
    std::string out = "siglo";
    put(out, v <= 10 ? ordinal(v, false, false) : cardinal(v, Agree::kAlone));
    return Read{k + w.size(), out};
}

std::optional<Read> read_roman(std::string_view text, std::size_t i) {
    const std::string_view w = ascii_word(text, i);
    const int v = roman_value(w);
    if (v == 0) return std::nullopt;
    if (all_upper(w))
        if (auto r = roman_before(text, i + w.size(), v)) return r;
    const std::string_view before = word_behind(text, i);
    if (const RomanAfter* ctx = roman_context(before)) {
        const bool lower = w.find_first_not_of("ivxlcdm") == std::string_view::npos;
        if (!all_upper(w) && !(ctx->lower_ok && lower)) return std::nullopt;
        return roman_run(text, i, w, v);
    }
    if (!capitalised(before) || w.find_first_not_of("IVX") != std::string_view::npos) return std::nullopt;
    if (v > 10 || title_before(text, before)) return Read{i + w.size(), cardinal(v, Agree::kAlone)};
    bool queen = false;
    for (const char* q : QUEENS) queen = queen || before == q;
    return Read{i + w.size(), ordinal(v, queen, false)};
}

// ---------------------------------------------------------------------------------------------
// The forms, in the order they are tried at a token start; the first that reads wins.

struct Form {
    const char* name;
    std::optional<Read> (*read)(std::string_view text, std::size_t i);
};
template <Dialect D>
// clang-format off
inline constexpr Form FORMS[] = {
    {"orden", read_command},           {"dirección web", read_url},       {"correo", read_email},
    {"ruta", read_path},               {"fecha", read_date},              {"hora", read_time},
    {"hora del día", read_clock_hour}, {"intervalo", read_range<D>},      {"intervalo tras", read_range_after<D>},
    {"cantidad", read_counted<D>},        {"ordinal", read_ordinal},         {"número con puntos", read_dotted},
    {"número", read_plain_number},     {"moneda delante", read_prefix_money<D>}, {"signo menos", read_minus},
    {"abreviatura", read_abbrev},      {"siglo", read_century},      {"romano", read_roman},
    {"iniciales", read_initials},      {"código", read_code},             {"sigla", read_acronym},
    {"siglas", read_acronym_plural},
};
// clang-format on

// Copies one token unchanged: a run of letters and digits, or one other character (all of its
// UTF-8 bytes). Returns the index after it.
std::size_t copy_token(std::string& out, std::string_view text, std::size_t i) {
    std::size_t j = i;
    if (word_at(text, j)) {
        while (word_at(text, j)) j += static_cast<unsigned char>(text[j]) == 0xC3 ? 2 : 1;
    } else {
        ++j;
        if (static_cast<unsigned char>(text[i]) >= 0xC0)
            while (j < text.size() && j - i < 4 && (static_cast<unsigned char>(text[j]) & 0xC0) == 0x80) ++j;
    }
    out.append(text.substr(i, j - i));
    return j;
}

}  // namespace ext

using namespace ext;

std::string read_extended(std::string_view text, Dialect dialect) {
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    read_extended_upto(out, text, 0, text.size(), dialect);
    return out;
}

std::size_t read_extended_upto(std::string& out, std::string_view text, std::size_t from, std::size_t upto,
                               Dialect dialect) {
    const std::span<const Form> forms = dialect == Dialect::esES ? std::span<const Form>(FORMS<Dialect::esES>)
                                                                 : std::span<const Form>(FORMS<Dialect::es419>);
    std::size_t i = from;
    while (i < upto && i < text.size()) {
        std::optional<Read> r;
        if (!word_before(text, i))
            for (const Form& f : forms)
                if ((r = f.read(text, i)) && r->end > i) break;
        if (!r || r->end <= i) {
            i = copy_token(out, text, i);
            continue;
        }
        out += r->words;
        // "c/Mayor" -> "calle Mayor": the words never run into the next word.
        if (!r->words.empty() && out.back() != ' ' && word_at(text, r->end)) out += ' ';
        i = r->end;
    }
    return i;
}

std::string cardinal_words(std::int64_t n, bool feminine) {
    if (n < 0 || n > kMaxNumber) return {};
    return cardinal(n, feminine ? Agree::kFem : Agree::kAlone);
}

std::string ordinal_words(int n, bool feminine) { return ordinal(n, feminine, false); }

std::string_view month_name(int month) { return month >= 1 && month <= 12 ? MONTHS[month] : ""; }

std::string_view letter_name(char c) {
    if (is_lower(c)) c = static_cast<char>(c - 'a' + 'A');
    return is_upper(c) ? LETTER_NAMES[c - 'A'] : "";
}

}  // namespace vorex::text
