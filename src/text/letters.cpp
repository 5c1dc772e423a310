// Letter-to-sound for one Spanish word: letters (a-z and the codes 1-7 for á é í ó ú ü ñ) become
// phoneme symbols of the phoneme table, unstressed i/u next to a vowel become the glides j/w, and
// one vowel gets the stress. Appends to a segment list; uses the caller's working buffers.
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"
#include "text/front.hpp"
#include "text/segments.hpp"

namespace vorex::text {
namespace {

// Letter codes of the accented and special letters, as written by the segmenter.
constexpr char kAacute = 1, kEacute = 2, kIacute = 3, kOacute = 4, kUacute = 5, kUdiaeresis = 6, kEnye = 7;

bool is_vowel_phone(char p) { return p == 'a' || p == 'e' || p == 'i' || p == 'o' || p == 'u'; }
// e, i, é or í: c and g before them are soft.
bool is_front(char c) { return c == 'e' || c == 'i' || c == kEacute || c == kIacute; }

constexpr char kTheta = 'c';  // the phoneme /θ/ of the distinction

struct Phones {
    std::string& ph;
    std::vector<int>& acc;
    char zeta = 's';  // the sound of z, ce and ci: 's' (seseo) or kTheta
    void add(char p, int accent = 0) {
        ph += p;
        acc.push_back(accent);
    }
};

// Step 1: the phones of the letter at i; returns how many letters it used.
std::size_t letter_phones(Phones& out, std::string_view w, std::size_t i) {
    const std::size_t n = w.size();
    const char c = w[i];
    const char next = i + 1 < n ? w[i + 1] : 0;
    const char prev = i > 0 ? w[i - 1] : 0;
    const bool start = i == 0;
    switch (c) {
    case 'a':
    case 'e':
    case 'i':
    case 'o':
    case 'u': out.add(c); return 1;
    case kAacute: out.add('a', 1); return 1;
    case kEacute: out.add('e', 1); return 1;
    case kIacute: out.add('i', 1); return 1;
    case kOacute: out.add('o', 1); return 1;
    case kUacute: out.add('u', 1); return 1;
    case kUdiaeresis:
    case 'w': out.add('w'); return 1;
    case kEnye: out.add('N'); return 1;
    case 'b':
    case 'v': out.add(start || prev == 'm' || prev == 'n' ? 'b' : 'B'); return 1;
    case 'c':
        if (next == 'h') {
            out.add('C');
            return 2;
        }
        out.add(is_front(next) ? out.zeta : 'k');
        return 1;
    case 'd': out.add(start || prev == 'l' || prev == 'n' ? 'd' : 'D'); return 1;
    case 'f': out.add('f'); return 1;
    case 'g': {
        if (is_front(next)) {
            out.add('x');
            return 1;
        }
        const char hard = start || prev == 'n' ? 'g' : 'G';
        out.add(hard);
        // "gue", "gui": the u is silent.
        if (next == 'u' && i + 2 < n && is_front(w[i + 2])) return 2;
        return 1;
    }
    case 'h': return 1;
    case 'j': out.add('x'); return 1;
    case 'k': out.add('k'); return 1;
    case 'l':
        if (next == 'l') {
            out.add('J');
            return 2;
        }
        out.add('l');
        return 1;
    case 'm': out.add('m'); return 1;
    case 'n': out.add(next == 'b' || next == 'm' || next == 'p' || next == 'v' ? 'm' : 'n'); return 1;
    case 'p': out.add('p'); return 1;
    case 'q': out.add('k'); return next == 'u' ? 2 : 1;
    case 'r':
        if (next == 'r') {
            out.add('R');
            return 2;
        }
        out.add(start || prev == 'l' || prev == 'n' || prev == 's' ? 'R' : 'r');
        return 1;
    case 's': out.add('s'); return 1;
    case 'z': out.add(out.zeta); return 1;
    case 't': out.add('t'); return 1;
    case 'x':
        if (!start) out.add('k');
        out.add('s');
        return 1;
    case 'y': out.add(i + 1 == n ? 'i' : 'J'); return 1;
    default: return 1;  // any other byte gives nothing
    }
}

// Step 2: unstressed i/u before a vowel, or after a vowel (as already changed), become j/w.
void mark_glides(std::string& ph, const std::vector<int>& acc) {
    const std::size_t m = ph.size();
    for (std::size_t k = 0; k < m; ++k) {
        if ((ph[k] != 'i' && ph[k] != 'u') || acc[k] != 0) continue;
        const bool glide = (k + 1 < m && is_vowel_phone(ph[k + 1])) || (k > 0 && is_vowel_phone(ph[k - 1]));
        if (glide) ph[k] = ph[k] == 'i' ? 'j' : 'w';
    }
}

// Step 3: the position of the stressed vowel, or -1 when the word has no vowel.
long stressed_vowel(const std::string& ph, const std::vector<int>& acc, std::vector<int>& vowels) {
    vowels.clear();
    long accented = -1;
    for (std::size_t k = 0; k < ph.size(); ++k) {
        if (!is_vowel_phone(ph[k])) continue;
        vowels.push_back(static_cast<int>(k));
        if (acc[k] == 1) accented = static_cast<long>(k);
    }
    if (accented >= 0) return accented;
    const std::size_t v = vowels.size();
    if (v == 0) return -1;
    const char last = ph.back();
    // A final θ is a written z, which the rule takes as it takes a final s under seseo.
    if (is_vowel_phone(last) || last == 'n' || last == 's' || last == kTheta) return vowels[v >= 2 ? v - 2 : 0];
    return vowels[v - 1];
}

}  // namespace

void word(std::string_view letters, FrontBuffers& buf, Segments& seg, Dialect dialect) {
    letters = until_nul(letters);
    std::string& ph = buf.phones;
    std::vector<int>& acc = buf.accent;
    ph.clear();
    acc.clear();
    Phones out{ph, acc, dialect == Dialect::esES ? kTheta : 's'};
    for (std::size_t i = 0; i < letters.size();) i += letter_phones(out, letters, i);
    if (ph.empty()) return;
    mark_glides(ph, acc);
    const long stressed = stressed_vowel(ph, acc, buf.vowels);
    for (std::size_t k = 0; k < ph.size(); ++k) {
        Segment s;
        s.sym = ph[k];
        s.stressed = static_cast<long>(k) == stressed ? 1 : 0;
        seg.push_back(s);
    }
    seg.back().word_end = 1;
}

}  // namespace vorex::text
