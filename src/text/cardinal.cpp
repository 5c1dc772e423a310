// Spanish cardinal numbers in words, groups of three digits from the billions down; reads the word
// tables of number_words.hpp. Pure.
#include "text/cardinal.hpp"

#include "text/front.hpp"
#include "text/number_words.hpp"

namespace vorex::text {
namespace {

// clang-format off
inline constexpr const char* CEN_FEM[10] = {"",              "ciento",       "doscientas", "trescientas",
                                            "cuatrocientas", "quinientas",   "seiscientas", "setecientas",
                                            "ochocientas",   "novecientas"};
// clang-format on

constexpr std::int64_t kMillion = 1000000;
constexpr std::int64_t kBillion = kMillion * kMillion;

// 1, 21 and the final 1 of 31 to 91 (the only words that agree below a hundred).
const char* one(int n, CardinalForm f) {
    if (n == 21) {
        if (f.agree == Agree::kAlone) return "veintiuno";
        if (f.agree == Agree::kFem) return "veintiuna";
        return f.accent ? "veintiún" : "veintiun";
    }
    return f.agree == Agree::kAlone ? "uno" : f.agree == Agree::kMasc ? "un" : "una";
}

void word(std::string& buf, const char* w) {
    buf += w;
    buf += ' ';
}

// 1 to 999: 201 -> "doscientos uno ", (kFem) "doscientas una ", 31 (kMasc) -> "treinta y un ".
void group(std::string& buf, int n, CardinalForm f) {
    if (n == 100) return word(buf, "cien");
    if (n > 100) {
        word(buf, f.agree == Agree::kFem ? CEN_FEM[n / 100] : CEN[n / 100]);
        n %= 100;
        if (n == 0) return;
    }
    if (n >= 30) {
        word(buf, DEC[n / 10]);
        if (n % 10 == 0) return;
        word(buf, "y");
        n %= 10;
    }
    word(buf, n == 1 || n == 21 ? one(n, f) : U[n]);
}

// 1 to 999999: "mil", "veintiún mil doscientos"; the thousands agree only in the feminine.
void below_million(std::string& buf, std::int64_t n, CardinalForm f) {
    const int t = static_cast<int>(n / 1000), r = static_cast<int>(n % 1000);
    if (t > 1) group(buf, t, {f.agree == Agree::kFem ? Agree::kFem : Agree::kMasc, f.accent});
    if (t > 0) word(buf, "mil");
    if (r > 0) group(buf, r, f);
}

// "un millón", "un billón", else the count (masculine) and the plural.
void large(std::string& buf, std::int64_t n, const char* one_word, const char* many, bool accent) {
    if (n == 1) {
        word(buf, "un");
        word(buf, one_word);
        return;
    }
    below_million(buf, n, {Agree::kMasc, accent});
    word(buf, many);
}

}  // namespace

void cardinal_into(std::string& buf, std::int64_t n, CardinalForm form) {
    if (n <= 0) return word(buf, "cero");
    if (n > kCardinalMax) n = kCardinalMax;
    if (n >= kBillion) large(buf, n / kBillion, "billón", "billones", form.accent);
    if (const std::int64_t m = n / kMillion % kMillion; m > 0) large(buf, m, "millón", "millones", form.accent);
    if (const std::int64_t r = n % kMillion; r > 0) below_million(buf, r, form);
}

std::string cardinal(std::int64_t n, CardinalForm form) {
    std::string out;
    cardinal_into(out, n, form);
    if (!out.empty()) out.pop_back();
    return out;
}

void below1000(std::string& buf, int n, int apocope) {
    if (n < 1 || n > 999) return;
    group(buf, n, {apocope == 1 ? Agree::kMasc : Agree::kAlone, false});
}

}  // namespace vorex::text
