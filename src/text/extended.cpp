// The extended reading: each form (date, time, range, amount with its unit or noun, ordinal,
// prefixed currency, minus sign, abbreviation, Roman numeral, acronym) is a small reader tried at
// the start of a token; the first that reads the text there gives its words. UTF-8 in and out;
// bytes no reader takes are copied unchanged. Touches no run-long state.
#include "text/extended.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/cardinal.hpp"

namespace vorex::text {
namespace {

// ---------------------------------------------------------------------------------------------
// Bytes and tokens

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(unsigned char c) { return c >= 'a' && c <= 'z'; }
bool is_alpha(unsigned char c) { return is_upper(c) || is_lower(c); }
char fold(unsigned char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c); }

// The second byte of a two-byte letter after C3 (À to ÿ, without × and ÷).
bool latin_tail(unsigned char c) { return c >= 0x80 && c <= 0xBF && c != 0x97 && c != 0xB7; }

// A letter or digit starts at text[j] (an ASCII one, or a C3 letter such as "é" or "Ñ").
bool word_at(std::string_view text, std::size_t j) {
    if (j >= text.size()) return false;
    const unsigned char c = text[j];
    if (is_alpha(c) || is_digit(c)) return true;
    return c == 0xC3 && j + 1 < text.size() && latin_tail(text[j + 1]);
}

// A letter or digit ends just before text[i].
bool word_before(std::string_view text, std::size_t i) {
    if (i == 0) return false;
    const unsigned char c = text[i - 1];
    if (is_alpha(c) || is_digit(c)) return true;
    return i >= 2 && static_cast<unsigned char>(text[i - 2]) == 0xC3 && latin_tail(c);
}

// The text at i begins with w, ASCII letters compared without case.
bool starts_folded(std::string_view text, std::size_t i, std::string_view w) {
    if (text.size() - i < w.size()) return false;
    for (std::size_t k = 0; k < w.size(); ++k)
        if (fold(text[i + k]) != fold(w[k])) return false;
    return true;
}

bool starts_exact(std::string_view text, std::size_t i, std::string_view w) {
    return text.size() - i >= w.size() && text.substr(i, w.size()) == w;
}

// After a number: one space or no-break space before a unit, else nothing.
std::size_t skip_gap(std::string_view text, std::size_t j) {
    if (j < text.size() && text[j] == ' ') return j + 1;
    if (starts_exact(text, j, "\xC2\xA0")) return j + 2;
    return j;
}

// Joins words with single spaces.
void put(std::string& out, std::string_view w) {
    if (w.empty()) return;
    if (!out.empty() && out.back() != ' ') out += ' ';
    out += w;
}

// What a reader gives: its words, and the index where scanning goes on.
struct Read {
    std::size_t end = 0;
    std::string words;
};

// ---------------------------------------------------------------------------------------------
// Cardinal numbers with agreement: "uno" alone, "un" before a masculine noun, "una" before a
// feminine one (also "veintiuna", "doscientas"). Millions are masculine whatever follows.

constexpr std::int64_t kMaxNumber = 999999999;  // larger values are left to the normaliser

std::string cardinal(std::int64_t n, Agree a) { return text::cardinal(n, {a, true}); }

// "un millón de euros", "dos millones de personas": whole millions take "de" before a noun.
bool whole_millions(std::int64_t n) { return n >= 1000000 && n % 1000000 == 0; }

// ---------------------------------------------------------------------------------------------
// Ordinals 1 to 100: 21 -> "vigésimo primero", feminine "vigésima primera", short "vigésimo primer".

inline constexpr const char* ORD_UNITS[10] = {"",       "primero", "segundo", "tercero", "cuarto",
                                              "quinto", "sexto",   "séptimo", "octavo",  "noveno"};
inline constexpr const char* ORD_TEENS[10] = {"décimo",        "undécimo",     "duodécimo",    "decimotercero",
                                              "decimocuarto",  "decimoquinto", "decimosexto",  "decimoséptimo",
                                              "decimoctavo",   "decimonoveno"};
inline constexpr const char* ORD_TENS[10] = {"",           "décimo",       "vigésimo",    "trigésimo",
                                             "cuadragésimo", "quincuagésimo", "sexagésimo", "septuagésimo",
                                             "octogésimo",   "nonagésimo"};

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

// 'text[j]' is '.', followed by exactly three digits and then a non-digit or the end: "12.345".
bool thousands_dot(std::string_view text, std::size_t j) {
    if (text[j] != '.' || j + 3 >= text.size()) return false;
    for (std::size_t k = j + 1; k <= j + 3; ++k)
        if (!is_digit(text[k])) return false;
    return j + 4 == text.size() || !is_digit(text[j + 4]);
}

struct Num {
    std::int64_t value = 0;    // integer part, thousands dots skipped; at most kMaxNumber
    std::size_t end = 0;       // index after the number, decimals included
    std::string_view written;  // the whole number as written
    std::string_view decimals; // digits after ',' or '.', empty when none
};

// A number at i read as the normaliser reads it ("1.000,5"); none when it is glued to a number
// before it or too large.
std::optional<Num> read_num(std::string_view text, std::size_t i) {
    if (!number_start(text, i)) return std::nullopt;
    Num n;
    std::size_t j = i;
    while (j < text.size()) {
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

inline constexpr const char* MONTHS[13] = {"",      "enero",  "febrero", "marzo",      "abril",   "mayo",     "junio",
                                           "julio", "agosto", "septiembre", "octubre", "noviembre", "diciembre"};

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

std::optional<Read> read_time(std::string_view text, std::size_t i) {
    if (!number_start(text, i)) return std::nullopt;
    std::size_t a = 0, b = 0;
    const auto h = read_digits(text, i, 2, &a);
    if (!h || *h > 23 || a + 1 >= text.size() || text[a] != ':') return std::nullopt;
    const auto m = read_digits(text, a + 1, 2, &b);
    if (!m || b - a - 1 != 2 || *m > 59 || glued_after(text, b)) return std::nullopt;
    std::string out = cardinal(*h, Agree::kFem);
    const std::size_t end = hour_mark(text, b);
    if (*m != 0) {
        put(out, "y");
        put(out, cardinal(*m, Agree::kAlone));
    } else if (*h != 1 && !starts_folded(text, skip_gap(text, end), "horas")) {
        put(out, "horas");
    }
    return Read{end, out};
}

// ---------------------------------------------------------------------------------------------
// Units, currencies and nouns after a number. Compared byte for byte; the longest that matches
// and ends a word is taken.

struct Unit {
    const char* written;
    const char* one;    // after 1
    const char* many;   // after any other number
    Agree agree;
};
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

struct Currency {
    const char* written;
    const char* one;
    const char* many;
    Agree agree;
    const char* cent;   // the hundredth part, after 1
    const char* cents;  // after any other number
};
// "$" is the peso, as the normaliser reads it.
inline constexpr Currency CURRENCIES[] = {
    {"€", "euro", "euros", Agree::kMasc, "céntimo", "céntimos"},
    {"EUR", "euro", "euros", Agree::kMasc, "céntimo", "céntimos"},
    {"$", "peso", "pesos", Agree::kMasc, "centavo", "centavos"},
    {"US$", "dólar", "dólares", Agree::kMasc, "centavo", "centavos"},
    {"USD", "dólar", "dólares", Agree::kMasc, "centavo", "centavos"},
    {"£", "libra", "libras", Agree::kFem, "penique", "peniques"},
    {"GBP", "libra", "libras", Agree::kFem, "penique", "peniques"},
};

// Nouns that make the number before them agree: "1 hora" -> "una hora", "21 años" -> "veintiún
// años". Compared without case in their ASCII letters; the noun itself is left as written.
struct Noun {
    const char* word;
    Agree agree;
};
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
    {"pisos", Agree::kMasc},
};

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

// Decimals as written ("1,5 litros": the normaliser says "uno coma cinco"), then the plural.
std::string with_decimals(const Num& n, const char* many) {
    std::string out(n.written);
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
std::optional<Read> read_counted(std::string_view text, std::size_t i) {
    const auto n = read_num(text, i);
    if (!n) return std::nullopt;
    const std::size_t k = skip_gap(text, n->end);
    std::size_t end = 0;
    if (const Currency* c = match(CURRENCIES, text, k, &end)) return Read{unit_dot(text, end), money_words(*n, *c)};
    if (const Unit* u = match(UNITS, text, k, &end)) return Read{unit_dot(text, end), unit_words(*n, *u)};
    if (k == n->end || !n->decimals.empty()) return std::nullopt;
    const auto agree = noun_after(text, k);
    if (!agree) return std::nullopt;
    std::string out = cardinal(n->value, *agree);
    if (whole_millions(n->value)) put(out, "de");
    return Read{n->end, out};
}

// Form: a currency before the amount. "€20", "$20", "US$20", "USD 20" -> "veinte euros" ...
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
    return Read{n->end, money_words(*n, *best)};
}

// ---------------------------------------------------------------------------------------------
// Form: ranges. "1990-2000" -> "mil novecientos noventa a dos mil", "10-20 km" -> "diez a veinte
// kilómetros"; the first number agrees with a feminine noun after the second ("1-21 páginas").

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
    if (const auto counted = read_counted(rest, 0)) {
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

// ---------------------------------------------------------------------------------------------
// Form: ordinals. "1º", "1.º" -> "primero"; "1ª", "1.ª" -> "primera"; "1er", "3er" -> "primer",
// "tercer"; up to 100 ("21.ª" -> "vigésima primera").

struct OrdinalSign {
    const char* written;
    bool fem;
    bool short_form;
};
inline constexpr OrdinalSign ORDINAL_SIGNS[] = {
    {"º", false, false}, {".º", false, false}, {"ª", true, false},
    {".ª", true, false}, {"er", false, true},  {".er", false, true},
};

std::optional<Read> read_ordinal(std::string_view text, std::size_t i) {
    if (!number_start(text, i)) return std::nullopt;
    std::size_t j = 0;
    const auto n = read_digits(text, i, 3, &j);
    if (!n) return std::nullopt;
    std::size_t end = 0;
    const OrdinalSign* sign = match(ORDINAL_SIGNS, text, j, &end);
    if (sign == nullptr) return std::nullopt;
    std::string words = ordinal(*n, sign->fem, sign->short_form);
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

std::optional<Read> read_minus(std::string_view text, std::size_t i) {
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
// end a word. A final '.' that also ends the text or the line is kept as the full stop.

struct Abbrev {
    const char* written;
    const char* words;
};
inline constexpr Abbrev ABBREVS[] = {
    {"EE.UU.", "Estados Unidos"}, {"EE. UU.", "Estados Unidos"}, {"EE.UU", "Estados Unidos"},
    {"EEUU", "Estados Unidos"},   {"pág.", "página"},            {"págs.", "páginas"},
    {"tel.", "teléfono"},         {"tfno.", "teléfono"},         {"telf.", "teléfono"},
    {"aprox.", "aproximadamente"}, {"núm.", "número"},           {"núms.", "números"},
    {"nº", "número"},             {"n.º", "número"},             {"Ud.", "usted"},
    {"Uds.", "ustedes"},          {"Vd.", "usted"},              {"Vds.", "ustedes"},
    {"Sres.", "señores"},         {"Sras.", "señoras"},          {"Srs.", "señores"},
    {"Dra.", "doctora"},          {"Dras.", "doctoras"},         {"Dres.", "doctores"},
    {"Dña.", "doña"},             {"Sta.", "santa"},             {"Sto.", "santo"},
    {"Avda.", "avenida"},         {"Pza.", "plaza"},             {"c/", "calle"},
    {"c/u", "cada uno"},          {"S.A.", "ese a"},             {"S.L.", "ese ele"},
    {"p. ej.", "por ejemplo"},    {"a. C.", "antes de Cristo"},  {"a.C.", "antes de Cristo"},
    {"d. C.", "después de Cristo"}, {"d.C.", "después de Cristo"}, {"máx.", "máximo"},
    {"mín.", "mínimo"},           {"dcha.", "derecha"},          {"izq.", "izquierda"},
    {"izqda.", "izquierda"},      {"art.", "artículo"},          {"cap.", "capítulo"},
    {"vol.", "volumen"},
};

std::optional<Read> read_abbrev(std::string_view text, std::size_t i) {
    const Abbrev* best = nullptr;
    std::size_t best_len = 0;
    for (const Abbrev& a : ABBREVS) {
        const std::string_view w = a.written;
        if (w.size() <= best_len || !starts_folded(text, i, w)) continue;
        if (w.back() != '/' && word_at(text, i + w.size())) continue;
        best = &a;
        best_len = w.size();
    }
    if (best == nullptr) return std::nullopt;
    const std::size_t end = i + best_len;
    std::string out = best->words;
    const bool line_end = end == text.size() || text[end] == '\n' || text[end] == '\r';
    if (std::string_view(best->written).back() == '.' && line_end) out += '.';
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
inline constexpr RomanAfter ROMAN_AFTER[] = {
    {"siglo", true},    {"siglos", true}, {"capítulo", false}, {"capítulos", false}, {"tomo", false},
    {"tomos", false},   {"volumen", false}, {"parte", false},  {"acto", false},      {"libro", false},
    {"cap", false},     {"vol", false}};
// Names of queens: their numeral is feminine.
inline constexpr const char* QUEENS[] = {"Isabel", "Juana",  "María", "Catalina", "Leonor",
                                         "Victoria", "Urraca", "Berenguela", "Cristina", "Sofía"};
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
inline constexpr RomanDigit ROMAN[] = {{1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"},
                                       {90, "XC"},  {50, "L"},   {40, "XL"}, {10, "X"},   {9, "IX"},
                                       {5, "V"},    {4, "IV"},   {1, "I"}};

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

// The run of ASCII letters at i when it is a whole word.
std::string_view ascii_word(std::string_view text, std::size_t i) {
    std::size_t j = i;
    while (j < text.size() && is_alpha(text[j])) ++j;
    if (j == i || word_at(text, j)) return {};
    return text.substr(i, j - i);
}

// The word before i across spaces (and a '.', as in "cap. IV"); empty when there is none.
std::string_view word_behind(std::string_view text, std::size_t i) {
    std::size_t k = i;
    while (k > 0 && text[k - 1] == ' ') --k;
    if (k == i) return {};
    if (k > 0 && text[k - 1] == '.') --k;
    const std::size_t end = k;
    while (k > 0 && word_before(text, k)) k -= static_cast<unsigned char>(text[k - 1]) >= 0x80 ? 2 : 1;
    return text.substr(k, end - k);
}

bool capitalised(std::string_view w) {
    if (w.empty()) return false;
    const unsigned char c = w[0];
    const bool upper = is_upper(c) || (c == 0xC3 && w.size() > 1 && static_cast<unsigned char>(w[1]) < 0xA0);
    if (!upper) return false;
    for (std::size_t k = 1; k < w.size(); ++k) {
        const unsigned char b = w[k];
        if (is_lower(b) || (b >= 0xA0 && b <= 0xBF && static_cast<unsigned char>(w[k - 1]) == 0xC3)) return true;
    }
    return false;
}

bool same_folded(std::string_view a, std::string_view b) { return a.size() == b.size() && starts_folded(a, 0, b); }

bool all_upper(std::string_view w) {
    for (char c : w)
        if (!is_upper(c)) return false;
    return true;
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

std::optional<Read> read_roman(std::string_view text, std::size_t i) {
    const std::string_view w = ascii_word(text, i);
    const int v = roman_value(w);
    if (v == 0) return std::nullopt;
    const std::string_view before = word_behind(text, i);
    if (const RomanAfter* ctx = roman_context(before)) {
        const bool lower = w.find_first_not_of("ivxlcdm") == std::string_view::npos;
        if (!all_upper(w) && !(ctx->lower_ok && lower)) return std::nullopt;
        return roman_run(text, i, w, v);
    }
    if (!capitalised(before) || w.find_first_not_of("IVX") != std::string_view::npos) return std::nullopt;
    if (v > 10) return Read{i + w.size(), cardinal(v, Agree::kAlone)};
    bool queen = false;
    for (const char* q : QUEENS) queen = queen || before == q;
    return Read{i + w.size(), ordinal(v, queen, false)};
}

// ---------------------------------------------------------------------------------------------
// Form: acronyms of 2 to 5 capitals. Spelled letter by letter ("DNI" -> "de ene i", "PDF" -> "pe
// de efe", "UE" -> "u e") unless they can be said as a Spanish word ("ONU", "OTAN", "UNESCO"),
// which the letter rules then read; Roman numerals ("XXI", "CV") are left alone.

inline constexpr const char* LETTER_NAMES[26] = {
    "a",  "be",   "ce", "de",  "e",   "efe", "ge",  "hache", "i",   "jota",      "ka",    "ele",       "eme",
    "ene", "o",   "pe", "cu",  "erre", "ese", "te", "u",     "uve", "uve doble", "equis", "i griega", "zeta"};
// Consonant pairs that begin a Spanish syllable.
inline constexpr const char* ONSETS[] = {"PL", "PR", "BL", "BR", "CL", "CR", "DR", "FL",
                                         "FR", "GL", "GR", "TR", "CH", "LL", "RR"};
constexpr std::string_view kCodas = "BCDGLMNPRSTX";  // consonants that close a syllable inside a word
constexpr std::string_view kFinals = "DJLNRSXYZ";    // consonants that end a Spanish word

bool vowel(char c) { return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U'; }

bool onset(std::string_view c) {
    if (c.size() <= 1) return true;
    if (c.size() > 2) return false;
    for (const char* o : ONSETS)
        if (c == o) return true;
    return false;
}

// A consonant cluster between two vowels splits into a syllable end and a syllable start.
bool inner_cluster(std::string_view c) {
    if (c.size() <= 1 || onset(c)) return true;
    if (kCodas.find(c[0]) != std::string_view::npos && onset(c.substr(1))) return true;
    return c.size() == 3 && (c.substr(0, 2) == "NS" || c.substr(0, 2) == "BS");  // "trans", "abs"
}

bool pronounceable(std::string_view w) {
    std::size_t k = 0;
    while (k < w.size() && !vowel(w[k])) ++k;
    if (k == w.size() || !onset(w.substr(0, k))) return false;
    bool consonant = k > 0;
    while (k < w.size()) {
        while (k < w.size() && vowel(w[k])) ++k;
        const std::size_t c = k;
        while (k < w.size() && !vowel(w[k])) ++k;
        const std::string_view cluster = w.substr(c, k - c);
        consonant = consonant || !cluster.empty();
        if (k == w.size()) {
            if (cluster.size() > 1 || (cluster.size() == 1 && kFinals.find(cluster[0]) == std::string_view::npos))
                return false;
        } else if (!inner_cluster(cluster)) {
            return false;
        }
    }
    return consonant;
}

std::optional<Read> read_acronym(std::string_view text, std::size_t i) {
    const std::string_view w = ascii_word(text, i);
    if (w.size() < 2 || w.size() > 5) return std::nullopt;
    for (char c : w)
        if (!is_upper(c)) return std::nullopt;
    const std::size_t end = i + w.size();
    if (end + 1 < text.size() && text[end] == '-' && is_digit(text[end + 1])) return std::nullopt;  // "AP-7"
    if (roman_value(w) != 0 && w.find_first_of("IVX") != std::string_view::npos) return std::nullopt;
    if (pronounceable(w)) return std::nullopt;
    std::string out;
    for (char c : w) put(out, LETTER_NAMES[c - 'A']);
    return Read{end, out};
}

// ---------------------------------------------------------------------------------------------
// The forms, in the order they are tried at a token start; the first that reads wins.

struct Form {
    const char* name;
    std::optional<Read> (*read)(std::string_view text, std::size_t i);
};
inline constexpr Form FORMS[] = {
    {"fecha", read_date},        {"hora", read_time},         {"intervalo", read_range},
    {"cantidad", read_counted},  {"ordinal", read_ordinal},   {"moneda delante", read_prefix_money},
    {"signo menos", read_minus}, {"abreviatura", read_abbrev}, {"romano", read_roman},
    {"sigla", read_acronym},
};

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

}  // namespace

std::string read_extended(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    std::size_t i = 0;
    while (i < text.size()) {
        std::optional<Read> r;
        if (!word_before(text, i))
            for (const Form& f : FORMS)
                if ((r = f.read(text, i)) && r->end > i) break;
        if (!r || r->end <= i) {
            i = copy_token(out, text, i);
            continue;
        }
        out += r->words;
        // "c/Mayor" -> "calle Mayor": the words never run into the next word.
        if (!out.empty() && out.back() != ' ' && word_at(text, r->end)) out += ' ';
        i = r->end;
    }
    return out;
}

}  // namespace vorex::text
