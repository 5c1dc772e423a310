// The extended reading's letters, codes and addresses: acronyms (spelled, said as words, plural),
// codes of capitals and digits, initials, web addresses, e-mail addresses, paths and command lines
// of a manual. Each reader takes the text at a token start and gives its words. Pure.
#include <optional>
#include <string>
#include <string_view>

#include "text/extended_scan.hpp"

namespace vorex::text::ext {
namespace {

// ---------------------------------------------------------------------------------------------
// Form: acronyms of 2 to 5 capitals. Spelled letter by letter ("DNI" -> "de ene i", "PDF" -> "pe
// de efe", "UE" -> "u e") unless they can be said as a Spanish word ("ONU", "OTAN", "UNESCO"),
// which the letter rules then read; Roman numerals ("XXI", "CV") are left alone.

// Consonant pairs that begin a Spanish syllable.
// clang-format off
inline constexpr const char* ONSETS[] = {"PL", "PR", "BL", "BR", "CL", "CR", "DR", "FL",
                                         "FR", "GL", "GR", "TR", "CH", "LL", "RR"};
// clang-format on
constexpr std::string_view kCodas = "BCDGLMNPRSTX";  // consonants that close a syllable inside a word
constexpr std::string_view kFinals = "DJLMNPRSXYZ";  // consonants that end a Spanish word (also "INEM", "OPEP")

bool vowel(char c) { return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U'; }

// "PYME": a Y between consonants (or last after one) is the vowel i.
std::string y_as_vowel(std::string_view w) {
    std::string out(w);
    for (std::size_t k = 0; k < out.size(); ++k) {
        const bool before = k == 0 || !vowel(out[k - 1]);
        const bool after = k + 1 == out.size() || !vowel(out[k + 1]);
        if (out[k] == 'Y' && k > 0 && before && after) out[k] = 'I';
    }
    return out;
}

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

bool pronounceable(std::string_view written) {
    const std::string y = y_as_vowel(written);
    const std::string_view w = y;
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


// Symbols of addresses and command lines, by name.
struct SymbolName {
    char sym;
    const char* name;
};
// clang-format off
inline constexpr SymbolName SYMBOL_NAMES[] = {
    {'.', "punto"},           {'/', "barra"},           {'-', "guion"},          {'_', "guion bajo"},
    {':', "dos puntos"},      {'@', "arroba"},          {'=', "igual"},          {'?', "interrogación"},
    {'&', "ampersand"},       {'#', "almohadilla"},     {'~', "virgulilla"},     {'%', "por ciento"},
    {'+', "más"},             {'\'', "comilla"},        {'"', "comillas"},       {'|', "barra vertical"},
    {'>', "mayor que"},       {'<', "menor que"},       {'*', "asterisco"},      {'\\', "barra invertida"},
    {'$', "dólar"},           {'(', "abre paréntesis"}, {')', "cierra paréntesis"}, {'[', "abre corchete"},
    {']', "cierra corchete"}, {'{', "abre llave"},      {'}', "cierra llave"},   {';', "punto y coma"},
    {',', "coma"},            {'!', "exclamación"},     {'^', "circunflejo"},    {'`', "acento grave"},
};
// clang-format on

const char* symbol_name(char c) {
    for (const SymbolName& s : SYMBOL_NAMES)
        if (s.sym == c) return s.name;
    return nullptr;
}

bool has_vowel(std::string_view w) {
    for (char c : w)
        if (std::string_view("aeiouAEIOU").find(c) != std::string_view::npos) return true;
    return w.find('\xC3') != std::string_view::npos;  // an accented vowel or another Latin letter
}

// Each ASCII letter by its name: "usr" -> "u ese erre".
void spell(std::string& out, std::string_view w) {
    for (char c : w) {
        if (is_alpha(c)) put(out, LETTER_NAMES[fold(c) - 'a']);
    }
}

// Parts of addresses said letter by letter although they have a vowel.
inline constexpr const char* SAID_BY_LETTERS[] = {"usr"};

// A run of letters as it is said in an address: as written when it has a vowel ("debian", "org"),
// spelled when it has none ("www", "https") or is one of SAID_BY_LETTERS ("usr").
void letters_said(std::string& out, std::string_view w) {
    bool by_letters = !has_vowel(w);
    for (const char* l : SAID_BY_LETTERS)
        by_letters = by_letters || (w.size() == std::string_view(l).size() && starts_folded(w, 0, l));
    if (by_letters) spell(out, w);
    else put(out, w);
}

// The bytes of a letter (ASCII or C3 and one byte) at k, 0 when none.
std::size_t letter_len(std::string_view s, std::size_t k) {
    if (is_alpha(s[k])) return 1;
    if (static_cast<unsigned char>(s[k]) == 0xC3 && k + 1 < s.size() && latin_tail(s[k + 1])) return 2;
    return 0;
}

// An address or a command as it is said: runs of letters (letters_said), runs of digits as
// numbers, each symbol by its name; spaces separate and other bytes are copied.
std::string address_said(std::string_view s) {
    std::string out;
    for (std::size_t k = 0; k < s.size();) {
        std::size_t j = k;
        if (letter_len(s, k) != 0) {
            while (j < s.size() && letter_len(s, j) != 0) j += letter_len(s, j);
            letters_said(out, s.substr(k, j - k));
        } else if (is_digit(s[k])) {
            std::int64_t v = 0;
            while (j < s.size() && is_digit(s[j]) && j - k < 15) v = v * 10 + (s[j++] - '0');
            put(out, cardinal(v, Agree::kAlone));
        } else if (const char* name = symbol_name(s[k])) {
            put(out, name);
            j = k + 1;
        } else {
            j = k + 1;
            while (j < s.size() && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) ++j;
            if (s[k] != ' ' && s[k] != '\t') put(out, s.substr(k, j - k));
        }
        k = j;
    }
    return out;
}

// Bytes an address may hold; it ends before the first other one.
bool address_byte(char c) {
    return is_alpha(c) || is_digit(c) || std::string_view("./_-~:?#=&%+@").find(c) != std::string_view::npos;
}

// The end of an address at i: address bytes, without the punctuation that closes a sentence.
std::size_t address_end(std::string_view text, std::size_t i) {
    std::size_t j = i;
    while (j < text.size() && address_byte(text[j])) ++j;
    while (j > i && std::string_view(".,:;?").find(text[j - 1]) != std::string_view::npos) --j;
    return j;
}

// A token may start a path or a command here: the text's start, a space or an opening sign.
bool free_start(std::string_view text, std::size_t i) {
    return i == 0 || std::string_view(" \t\n\r(\"'").find(text[i - 1]) != std::string_view::npos;
}

}  // namespace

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


// Form: plural acronyms. "ONGs" -> "oenegés", "CDs" -> "cedés", "DVDs" -> "deuvedés": the letter
// names said as one word, the last one stressed; those said as words ("PYMEs") are left alone.
std::optional<Read> read_acronym_plural(std::string_view text, std::size_t i) {
    const std::string_view w = ascii_word(text, i);
    if (w.size() < 3 || w.size() > 6 || w.back() != 's') return std::nullopt;
    const std::string_view caps = w.substr(0, w.size() - 1);
    for (char c : caps)
        if (!is_upper(c)) return std::nullopt;
    if (pronounceable(caps)) return std::nullopt;
    std::string out;
    for (char c : caps)
        for (char n : std::string_view(LETTER_NAMES[c - 'A']))
            if (n != ' ') out += n;
    // The stress falls on the last name: its final vowel takes the accent mark, then the plural s.
    constexpr std::string_view kVowels = "aeiou";
    constexpr const char* ACCENTED[5] = {"á", "é", "í", "ó", "ú"};
    if (const std::size_t v = kVowels.find(out.back()); v != std::string_view::npos) {
        out.pop_back();
        out += ACCENTED[v];
        out += 's';
    }
    return Read{i + w.size(), out};
}

// Form: codes of capitals and digits. "CO2" -> "ce o dos", "F1" -> "efe uno", "MP3" -> "eme pe
// tres", "H2O"; and "2x1" -> "dos por uno" (the x of a product or a resolution).
std::optional<Read> read_code(std::string_view text, std::size_t i) {
    std::size_t j = i;
    bool letter = false, digit = false;
    while (j < text.size() && (is_upper(text[j]) || is_digit(text[j])) && j - i < 12) {
        letter = letter || is_upper(text[j]);
        digit = digit || is_digit(text[j]);
        ++j;
    }
    if (letter && digit && !word_at(text, j)) {
        std::string out;
        for (std::size_t k = i; k < j;) {
            std::size_t e = k;
            if (is_upper(text[k])) {
                while (e < j && is_upper(text[e])) ++e;
                spell(out, text.substr(k, e - k));
            } else {
                std::int64_t v = 0;
                while (e < j && is_digit(text[e])) v = v * 10 + (text[e++] - '0');
                put(out, cardinal(v, Agree::kAlone));
            }
            k = e;
        }
        return Read{j, out};
    }
    // "2x1": digits, 'x', digits, and a word end.
    j = i;
    std::int64_t a = 0, b = 0;
    while (j < text.size() && is_digit(text[j]) && j - i < 6) a = a * 10 + (text[j++] - '0');
    if (j == i || j + 1 >= text.size() || text[j] != 'x' || !is_digit(text[j + 1])) return std::nullopt;
    std::size_t k = j + 1;
    while (k < text.size() && is_digit(text[k]) && k - j < 7) b = b * 10 + (text[k++] - '0');
    if (word_at(text, k)) return std::nullopt;
    std::string out = cardinal(a, Agree::kAlone);
    put(out, "por");
    put(out, cardinal(b, Agree::kAlone));
    return Read{k, out};
}

// Form: initials before a name. "L.F. Céline" -> "ele efe Céline", "H. D. Thoreau" -> "hache de
// Thoreau"; a lone "D." before a name is "don" ("D. Juan").
std::optional<Read> read_initials(std::string_view text, std::size_t i) {
    std::size_t j = i, count = 0;
    std::string out;
    while (j + 1 < text.size() && is_upper(text[j]) && text[j + 1] == '.' && !word_before(text, j)) {
        put(out, LETTER_NAMES[text[j] - 'A']);
        ++count;
        j += 2;
        if (j < text.size() && text[j] == ' ' && j + 2 < text.size() && is_upper(text[j + 1]) && text[j + 2] == '.')
            ++j;
    }
    if (count == 0 || j >= text.size() || text[j] != ' ') return std::nullopt;
    const std::string_view name = text.substr(j + 1, 2);
    const bool capital =
        !name.empty() && (is_upper(name[0]) || (static_cast<unsigned char>(name[0]) == 0xC3 && name.size() == 2 &&
                                                static_cast<unsigned char>(name[1]) < 0xA0));
    if (!capital || !word_at(text, j + 2)) return std::nullopt;
    if (count == 1 && text[i] == 'D') out = "don";
    return Read{j, out};
}

// Form: web addresses. "https://www.debian.org/doc/" -> "hache te te pe ese, dos puntos, barra
// barra, uve doble uve doble uve doble punto debian punto org barra doc barra".
std::optional<Read> read_url(std::string_view text, std::size_t i) {
    constexpr const char* SCHEMES[] = {"https://", "http://", "ftp://"};
    std::string out;
    std::size_t k = i;
    for (const char* s : SCHEMES) {
        if (!starts_folded(text, i, s)) continue;
        const std::string_view scheme = std::string_view(s).substr(0, std::string_view(s).size() - 3);
        spell(out, scheme);
        out += ", dos puntos, barra barra,";
        k = i + std::string_view(s).size();
        break;
    }
    if (k == i && !starts_folded(text, i, "www.")) return std::nullopt;
    const std::size_t end = address_end(text, k);
    if (end == k) return std::nullopt;
    put(out, address_said(text.substr(k, end - k)));
    return Read{end, out};
}

// Form: e-mail addresses. "ana@correo.es" -> "ana arroba correo punto es".
std::optional<Read> read_email(std::string_view text, std::size_t i) {
    std::size_t at = i;
    while (at < text.size() && (is_alpha(text[at]) || is_digit(text[at]) || text[at] == '.' || text[at] == '_' ||
                                text[at] == '-' || text[at] == '+'))
        ++at;
    if (at == i || at + 1 >= text.size() || text[at] != '@' || !word_at(text, at + 1)) return std::nullopt;
    const std::size_t end = address_end(text, at + 1);
    const std::string_view domain = text.substr(at + 1, end - at - 1);
    if (domain.find('.') == std::string_view::npos || domain.find('@') != std::string_view::npos) return std::nullopt;
    return Read{end, address_said(text.substr(i, end - i))};
}

// Form: paths. "/usr/bin" -> "barra u ese erre barra bin", "~/.bashrc", "./configure"; only where
// a word may start, and with a letter after the first bar.
std::optional<Read> read_path(std::string_view text, std::size_t i) {
    std::size_t k = i;
    if (starts_exact(text, i, "~/")) k = i + 2;
    else if (starts_exact(text, i, "./")) k = i + 2;
    else if (starts_exact(text, i, "/")) k = i + 1;
    else return std::nullopt;
    if (!free_start(text, i) || k >= text.size() || !(is_alpha(text[k]) || text[k] == '.')) return std::nullopt;
    const std::size_t end = address_end(text, i);
    if (end <= k) return std::nullopt;
    return Read{end, address_said(text.substr(i, end - i))};
}

// Form: a command line of a manual, after the prompt "$ " at a line start: said as written, each
// symbol by its name, the prompt not said. "$ TZ='America/Los_Angeles' date" -> "te zeta igual
// comilla America barra Los guion bajo Angeles comilla date".
std::optional<Read> read_command(std::string_view text, std::size_t i) {
    if ((i != 0 && text[i - 1] != '\n') || !starts_exact(text, i, "$ ")) return std::nullopt;
    std::size_t end = text.find('\n', i);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(i + 2, end - i - 2);
    if (line.empty() || line[0] == ' ' || is_digit(line[0])) return std::nullopt;  // "$ 20" is an amount
    return Read{end, address_said(line)};
}

}  // namespace vorex::text::ext
