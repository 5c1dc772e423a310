// say-as of an SSML document: letters, digits, cardinals, ordinals, dates, times and telephone
// numbers written as the Spanish words the front end then reads, through the number and letter
// readers of the extended reading. UTF-8 in and out; touches no run-long state.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/extended.hpp"
#include "text/number_words.hpp"
#include "text/ssml.hpp"

namespace vorex::text {
namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void put(std::string& out, std::string_view w) {
    if (w.empty()) return;
    if (!out.empty() && out.back() != ' ') out += ' ';
    out += w;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// Bytes of the UTF-8 character that starts with c (1 for a stray continuation byte).
std::size_t char_len(unsigned char c) { return c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1; }

// Letters with a mark, by their second UTF-8 byte after C3 (either case): the name of the letter.
struct MarkedLetter {
    unsigned char second;
    const char* name;
};
// clang-format off
inline constexpr MarkedLetter MARKED[] = {
    {0xA1, "a"}, {0x81, "a"}, {0xA9, "e"}, {0x89, "e"}, {0xAD, "i"}, {0x8D, "i"}, {0xB3, "o"},
    {0x93, "o"}, {0xBA, "u"}, {0x9A, "u"}, {0xBC, "u"}, {0x9C, "u"}, {0xB1, "eñe"}, {0x91, "eñe"},
};
// clang-format on

std::string_view marked_name(std::string_view ch) {
    if (ch.size() != 2 || static_cast<unsigned char>(ch[0]) != 0xC3) return {};
    for (const MarkedLetter& m : MARKED)
        if (static_cast<unsigned char>(ch[1]) == m.second) return m.name;
    return {};
}

// "DNI" -> "de ene i", "ñu" -> "eñe u", "B2" -> "be dos"; other characters are kept as words.
std::string characters(std::string_view t) {
    std::string out;
    for (std::size_t i = 0; i < t.size();) {
        const std::size_t n = std::min(char_len(t[i]), t.size() - i);
        const std::string_view ch = t.substr(i, n);
        i += n;
        if (is_space(ch[0])) continue;
        if (is_digit(ch[0])) put(out, U[ch[0] - '0']);
        else if (!letter_name(ch[0]).empty()) put(out, letter_name(ch[0]));
        else if (!marked_name(ch).empty()) put(out, marked_name(ch));
        else put(out, ch);
    }
    return out;
}

// "2026" -> "dos cero dos seis"; other characters are kept as words.
std::string digits(std::string_view t) {
    std::string out;
    for (std::size_t i = 0; i < t.size();) {
        const std::size_t n = std::min(char_len(t[i]), t.size() - i);
        const std::string_view ch = t.substr(i, n);
        i += n;
        if (is_space(ch[0])) continue;
        put(out, is_digit(ch[0]) ? std::string_view(U[ch[0] - '0']) : ch);
    }
    return out;
}

// The whole of t is 1 to 9 digits: its value.
std::optional<std::int64_t> whole_number(std::string_view t) {
    if (t.empty() || t.size() > 9) return std::nullopt;
    std::int64_t v = 0;
    for (char c : t) {
        if (!is_digit(c)) return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// "-1.234,5" -> "menos mil doscientos treinta y cuatro coma cinco": an optional sign, digits with
// optional thousands dots, optional decimals after ','. Empty when t is not such a number.
std::string cardinal(std::string_view t) {
    std::string out;
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
        put(out, t[0] == '-' ? "menos" : "más");
        t.remove_prefix(1);
    }
    const std::size_t comma = t.find(',');
    std::string whole;
    for (char c : t.substr(0, comma))
        if (c != '.') whole += c;
    const std::optional<std::int64_t> v = whole_number(whole);
    if (!v || (comma == std::string_view::npos ? false : comma + 1 >= t.size())) return {};
    put(out, cardinal_words(*v, false));
    if (comma == std::string_view::npos) return out;
    put(out, "coma");
    for (char c : t.substr(comma + 1)) {
        if (!is_digit(c)) return {};
        put(out, U[c - '0']);
    }
    return out;
}

// "3", "3º", "3.º", "3o" -> "tercero"; "3ª", "3.ª", "3a" -> "tercera". Empty outside 1 to 100.
std::string ordinal(std::string_view t) {
    std::size_t k = 0;
    while (k < t.size() && is_digit(t[k])) ++k;
    std::string_view suffix = t.substr(k);
    if (!suffix.empty() && suffix[0] == '.') suffix.remove_prefix(1);
    const bool fem = suffix == "ª" || suffix == "a";
    if (!fem && !suffix.empty() && suffix != "º" && suffix != "o") return {};
    const std::optional<std::int64_t> v = whole_number(t.substr(0, k));
    return v && *v <= 100 ? ordinal_words(static_cast<int>(*v), fem) : std::string();
}

// The digit groups of t, split at every other character: "15/12/2026" -> 15, 12, 2026 (with
// their lengths). Empty when a group is longer than 4 digits.
struct Group {
    int value = 0;
    std::size_t digits = 0;
};
std::vector<Group> groups(std::string_view t) {
    std::vector<Group> g;
    for (std::size_t i = 0; i < t.size();) {
        if (!is_digit(t[i])) {
            ++i;
            continue;
        }
        Group x;
        while (i < t.size() && is_digit(t[i])) {
            if (++x.digits > 4) return {};
            x.value = x.value * 10 + (t[i++] - '0');
        }
        g.push_back(x);
    }
    return g;
}

// A date in the order format gives ("dmy", "mdy", "ymd", "dm", "my", "y", ...; default dmy):
// "15/12/2026" -> "quince de diciembre de dos mil veintiséis"; a two-digit year: "del veintiséis".
std::string date(std::string_view t, std::string_view format) {
    if (format.empty()) format = "dmy";
    const std::vector<Group> g = groups(t);
    if (format.size() > 3 || g.size() != format.size()) return {};
    Group d, m, y;
    for (std::size_t k = 0; k < format.size(); ++k) {
        Group* slot = format[k] == 'd' ? &d : format[k] == 'm' ? &m : format[k] == 'y' ? &y : nullptr;
        if (slot == nullptr || slot->digits != 0) return {};  // an unknown or repeated letter
        *slot = g[k];
    }
    if ((d.digits && (d.digits > 2 || d.value < 1 || d.value > 31)) ||
        (m.digits && (m.digits > 2 || m.value < 1 || m.value > 12)))
        return {};
    std::string out;
    if (d.digits) put(out, cardinal_words(d.value, false));
    if (m.digits) {
        if (d.digits) put(out, "de");
        put(out, month_name(m.value));
    }
    if (y.digits) {
        if (y.digits == 2 && (d.digits || m.digits)) {
            put(out, "del");
            if (y.value < 10) put(out, "cero");
        } else if (d.digits || m.digits) {
            put(out, "de");
        }
        put(out, cardinal_words(y.value, false));
    }
    return out;
}

// "13:30" -> "trece y treinta", "20:00" -> "veinte horas", "1:00" -> "una", "8:05:09" -> "ocho y
// cinco con nueve segundos"; ':' or '.' between the parts.
std::string time(std::string_view t) {
    const std::vector<Group> g = groups(t);
    for (std::size_t k = 0; k < t.size(); ++k)
        if (!is_digit(t[k]) && t[k] != ':' && t[k] != '.') return {};
    if (g.size() < 2 || g.size() > 3 || g[0].digits > 2 || g[0].value > 23) return {};
    for (std::size_t k = 1; k < g.size(); ++k)
        if (g[k].digits != 2 || g[k].value > 59) return {};
    std::string out = cardinal_words(g[0].value, true);
    if (g[1].value != 0) {
        put(out, "y");
        put(out, cardinal_words(g[1].value, false));
    } else if (g[0].value != 1) {
        put(out, "horas");
    }
    if (g.size() == 3 && g[2].value != 0) {
        std::string n = cardinal_words(g[2].value, false);
        // Before a noun: "un segundo", "veintiún segundos", "treinta y un segundos".
        if (n.ends_with("veintiuno")) n.replace(n.size() - 9, 9, "veintiún");
        else if (n.ends_with("uno")) n.pop_back();
        put(out, "con");
        put(out, n);
        put(out, g[2].value == 1 ? "segundo" : "segundos");
    }
    return out;
}

// "+34 912-345-678" -> "más tres cuatro, nueve uno dos, tres cuatro cinco, seis siete ocho": digit
// by digit, a comma (a short pause) where a group ends.
std::string telephone(std::string_view t) {
    std::string out;
    bool gap = false;
    for (char c : t) {
        if (is_digit(c)) {
            if (gap && !out.empty()) out += ',';
            gap = false;
            put(out, U[c - '0']);
        } else if (c == '+' && out.empty()) {
            put(out, "más");
        } else if (c == ' ' || c == '-' || c == '.' || c == '(' || c == ')' || c == '/') {
            gap = true;
        } else {
            return {};
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> say_as(std::string_view text, std::string_view interpret, std::string_view format) {
    const std::string_view t = trim(text);
    std::string out;
    if (interpret == "characters" || interpret == "spell-out" || interpret == "tts:char") out = characters(t);
    else if (interpret == "digits") out = digits(t);
    else if (interpret == "cardinal") out = cardinal(t);
    else if (interpret == "ordinal") out = ordinal(t);
    else if (interpret == "date") out = date(t, format);
    else if (interpret == "time") out = time(t);
    else if (interpret == "telephone") out = telephone(t);
    else return std::nullopt;
    return out.empty() ? std::string(t) : out;
}

}  // namespace vorex::text
