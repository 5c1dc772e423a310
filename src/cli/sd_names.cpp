// The Spanish names of characters and keys for CHAR and KEY, as the Academy names the letters and
// Spanish keyboards label the keys. No state.
#include "cli/sd_names.hpp"

#include <array>

namespace vorex::cli {
namespace {

// Turns a character or key into the words spoken for it by exact, case-sensitive lookups in
// constant tables. Capitals go through their small letter first, so one letter table serves both
// cases; saying that it was a capital is left to the caller. A key is tried whole, then split into
// a modifier and a rest that is looked up again, then tried as a function or keypad key, and last
// as a character. A character without a row comes back as written.
struct NameRow {
    std::string_view said;  // the character (UTF-8) or the key as the server writes it
    std::string_view name;  // what is spoken
};

// Small letters, then capitals (named as the small letter).
// clang-format off
constexpr std::array<NameRow, 33> kLetters = {{
    {"a", "a"}, {"b", "be"}, {"c", "ce"}, {"d", "de"}, {"e", "e"}, {"f", "efe"}, {"g", "ge"},
    {"h", "hache"}, {"i", "i"}, {"j", "jota"}, {"k", "ka"}, {"l", "ele"}, {"m", "eme"}, {"n", "ene"},
    {"ñ", "eñe"}, {"o", "o"}, {"p", "pe"}, {"q", "cu"}, {"r", "erre"}, {"s", "ese"}, {"t", "te"},
    {"u", "u"}, {"v", "uve"}, {"w", "uve doble"}, {"x", "equis"}, {"y", "i griega"}, {"z", "zeta"},
    {"á", "a con tilde"}, {"é", "e con tilde"}, {"í", "i con tilde"}, {"ó", "o con tilde"},
    {"ú", "u con tilde"}, {"ü", "u con diéresis"},
}};
// clang-format on
// clang-format off
constexpr std::array<NameRow, 7> kCapitals = {{
    {"Ñ", "ñ"}, {"Á", "á"}, {"É", "é"}, {"Í", "í"}, {"Ó", "ó"}, {"Ú", "ú"}, {"Ü", "ü"},
}};
// clang-format on

// clang-format off
constexpr std::array<NameRow, 63> kSymbols = {{
    {"space", "espacio"}, {" ", "espacio"}, {"0", "cero"}, {"1", "uno"}, {"2", "dos"}, {"3", "tres"},
    {"4", "cuatro"}, {"5", "cinco"}, {"6", "seis"}, {"7", "siete"}, {"8", "ocho"}, {"9", "nueve"},
    {",", "coma"}, {".", "punto"}, {";", "punto y coma"}, {":", "dos puntos"},
    {"¿", "abre interrogación"}, {"?", "cierra interrogación"}, {"¡", "abre exclamación"},
    {"!", "cierra exclamación"}, {"(", "abre paréntesis"}, {")", "cierra paréntesis"},
    {"[", "abre corchete"}, {"]", "cierra corchete"}, {"{", "abre llave"}, {"}", "cierra llave"},
    {"«", "abre comillas"}, {"»", "cierra comillas"}, {"\"", "comillas"}, {"'", "apóstrofo"},
    {"-", "guion"}, {"_", "guion bajo"}, {"–", "semirraya"}, {"—", "raya"}, {"/", "barra"},
    {"\\", "barra invertida"}, {"|", "barra vertical"}, {"@", "arroba"}, {"#", "almohadilla"},
    {"$", "dólar"}, {"%", "por ciento"}, {"&", "et"}, {"*", "asterisco"}, {"+", "más"}, {"=", "igual"},
    {"<", "menor que"}, {">", "mayor que"}, {"~", "virgulilla"}, {"^", "circunflejo"},
    {"`", "acento grave"}, {"´", "acento agudo"}, {"¨", "diéresis"}, {"€", "euro"}, {"£", "libra"},
    {"º", "ordinal masculino"}, {"ª", "ordinal femenino"}, {"°", "grado"}, {"·", "punto medio"},
    {"…", "puntos suspensivos"}, {"§", "párrafo"}, {"\t", "tabulador"}, {"\n", "salto de línea"},
    {"¬", "negación"},
}};
// clang-format on

// clang-format off
constexpr std::array<NameRow, 36> kKeys = {{
    {"space", "espacio"}, {"underscore", "guion bajo"}, {"double-quote", "comillas"},
    {"backspace", "retroceso"}, {"break", "interrumpir"}, {"delete", "suprimir"},
    {"down", "flecha abajo"}, {"up", "flecha arriba"}, {"left", "flecha izquierda"},
    {"right", "flecha derecha"}, {"end", "fin"}, {"home", "inicio"}, {"enter", "intro"},
    {"return", "intro"}, {"escape", "escape"}, {"insert", "insertar"}, {"menu", "menú"},
    {"next", "avance de página"}, {"prior", "retroceso de página"}, {"num-lock", "bloqueo numérico"},
    {"caps-lock", "bloqueo de mayúsculas"}, {"scroll-lock", "bloqueo de desplazamiento"},
    {"pause", "pausa"}, {"print", "imprimir pantalla"}, {"tab", "tabulador"}, {"window", "tecla windows"},
    {"kp-enter", "intro del teclado numérico"}, {"kp-*", "por del teclado numérico"},
    {"kp-+", "más del teclado numérico"}, {"kp--", "menos del teclado numérico"},
    {"kp-.", "punto del teclado numérico"}, {"kp-/", "entre del teclado numérico"},
    {"shift", "mayúsculas"}, {"control", "control"}, {"alt", "alt"}, {"super", "súper"},
}};
// clang-format on
// Modifiers before the key, joined to it with '_'.
// clang-format off
constexpr std::array<NameRow, 6> kModifiers = {{
    {"shift", "mayúsculas"}, {"control", "control"}, {"alt", "alt"}, {"super", "súper"},
    {"meta", "meta"}, {"hyper", "híper"},
}};
// clang-format on

template <std::size_t N>
const NameRow* find(const std::array<NameRow, N>& table, std::string_view said) {
    for (const NameRow& row : table)
        if (row.said == said) return &row;
    // The rows have static storage, so a pointer returned from here stays valid; null means no
    // row, and callers test it before use.
    return nullptr;
}

// A capital's small letter ("" when ch is no capital).
std::string small_of(std::string_view ch) {
    // The size test comes first, so an empty ch is never indexed and a longer text such as "AB" is
    // not taken for a capital. 'Q' gives 'q'.
    if (ch.size() == 1 && ch[0] >= 'A' && ch[0] <= 'Z') return std::string(1, static_cast<char>(ch[0] - 'A' + 'a'));
    // Capitals of more than one byte need a row: "Ñ" gives "ñ", while one without a row, such as
    // "Ç", counts as no capital.
    const NameRow* cap = find(kCapitals, ch);
    return cap != nullptr ? std::string(cap->name) : std::string();
}

}  // namespace

bool sd_is_capital(std::string_view ch) { return !small_of(ch).empty(); }

std::string sd_char_name(std::string_view ch) {
    // Kept in a local because ch is pointed at it on the next line and must stay valid for the
    // lookups: "Á" becomes "á", then "a con tilde".
    const std::string small = small_of(ch);
    if (!small.empty()) ch = small;
    if (const NameRow* row = find(kLetters, ch)) return std::string(row->name);
    if (const NameRow* row = find(kSymbols, ch)) return std::string(row->name);
    return std::string(ch);
}

// Calls itself on what follows a modifier: "control_alt_delete" gives "control", then "alt", then
// "suprimir", said as "control alt suprimir". Each call gets a shorter key, so it ends.
std::string sd_key_name(std::string_view key) {
    // The whole name goes before the general rules, which would give other words: "kp-*" is "por
    // del teclado numérico" here, but "asterisco del teclado numérico" by the keypad rule below.
    if (const NameRow* row = find(kKeys, key)) return std::string(row->name);
    // Modifiers first: "shift_a", "control_alt_delete".
    const std::size_t cut = key.find('_');
    // Both sides of the '_' must hold something, so a lone "_" falls through to its own name,
    // "guion bajo", and "shift__" still splits into "shift" and "_".
    if (cut != std::string_view::npos && cut > 0 && cut + 1 < key.size()) {
        if (const NameRow* mod = find(kModifiers, key.substr(0, cut)))
            return std::string(mod->name) + " " + sd_key_name(key.substr(cut + 1));
    }
    // "f12" becomes "efe 12". The size test leaves a plain "f" to the letter table.
    if (key.size() >= 2 && key[0] == 'f' && key[1] >= '1' && key[1] <= '9') return "efe " + std::string(key.substr(1));
    // "kp-5" gives "cinco del teclado numérico".
    if (key.starts_with("kp-") && key.size() > 3) return sd_char_name(key.substr(3)) + " del teclado numérico";
    return sd_char_name(key);
}

}  // namespace vorex::cli
