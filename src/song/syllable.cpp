// Syllables of a sung word: the bracket mark of a lyric, and the cut of a word's segment list at
// its syllable bounds (counted by vowel nuclei). No run-long state.
#include "song/syllable.hpp"

#include <vector>

namespace vorex::song {
namespace {

char cls_of(const config::PhonemeTable& PH, char sym) {
    const config::Phoneme* p = sym == ' ' ? nullptr : config::lookup(PH, sym);
    return p ? p->cls : ' ';
}

// Stops (voiced or not, also the soft ones) and f: the first sound of an onset cluster with l or r.
bool cluster_head(char sym) {
    constexpr std::string_view heads = "pbtdkgfBDG";
    return heads.find(sym) != std::string_view::npos;
}
bool cluster_tail(char sym) { return sym == 'l' || sym == 'r'; }

// The index where the syllable after vowel a starts, vowel b being the next one: the onset of b
// takes the last consonant, or the last two when they form a cluster, plus the glides before b.
std::size_t bound(const config::PhonemeTable& PH, const text::Segments& seg, std::size_t a, std::size_t b) {
    std::size_t on = b;
    while (on > a + 1 && cls_of(PH, seg[on - 1].sym) == 'G') --on;  // glides before the vowel
    if (on == a + 1) return on;                                     // only glides (or nothing) between: they go with b
    std::size_t start = on - 1;                                     // the last consonant
    if (start > a + 1 && cluster_tail(seg[start].sym) && cluster_head(seg[start - 1].sym)) --start;
    return start;
}

}  // namespace

SylMark split_mark(std::string_view lyric) {
    const std::size_t open = lyric.find('['), close = lyric.find(']');
    SylMark m;
    if (open != std::string_view::npos && close != std::string_view::npos && open < close &&
        lyric.find('[', open + 1) == std::string_view::npos && lyric.find(']', close + 1) == std::string_view::npos &&
        close > open + 1) {
        m.marked = true;
        m.before = std::string(lyric.substr(0, open));
        m.syl = std::string(lyric.substr(open + 1, close - open - 1));
        m.after = std::string(lyric.substr(close + 1));
        return m;
    }
    m.syl = std::string(lyric);
    return m;
}

int count_vowels(const config::PhonemeTable& PH, const text::Segments& seg) {
    int n = 0;
    for (const text::Segment& s : seg) n += cls_of(PH, s.sym) == 'V' ? 1 : 0;
    return n;
}

bool keep_syllables(const config::PhonemeTable& PH, text::Segments& seg, int first, int count) {
    std::vector<std::size_t> nuc;
    for (std::size_t i = 0; i < seg.size(); ++i)
        if (cls_of(PH, seg[i].sym) == 'V') nuc.push_back(i);
    const std::size_t f = static_cast<std::size_t>(first), last = f + static_cast<std::size_t>(count) - 1;
    if (first < 0 || count < 1 || last >= nuc.size()) return false;
    std::size_t from = 0;  // the leading pause (if any) stays when the cut starts later
    while (from < seg.size() && seg[from].sym == ' ') ++from;
    const std::size_t lead = from;
    if (f > 0) from = bound(PH, seg, nuc[f - 1], nuc[f]);
    std::size_t to = seg.size();
    if (last + 1 < nuc.size()) to = bound(PH, seg, nuc[last], nuc[last + 1]);
    else
        while (to > 0 && seg[to - 1].sym == ' ') --to;
    text::Segments out(seg.begin(), seg.begin() + static_cast<std::ptrdiff_t>(lead));
    out.insert(out.end(), seg.begin() + static_cast<std::ptrdiff_t>(from),
               seg.begin() + static_cast<std::ptrdiff_t>(to));
    if (!out.empty()) out.back().word_end = 1;
    seg = std::move(out);
    return true;
}

}  // namespace vorex::song
