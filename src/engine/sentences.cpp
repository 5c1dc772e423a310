// Sentence mode's cutting of a read text into pieces, by the pause bytes of the default reading.
#include "engine/sentences.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "text/extended.hpp"
#include "text/front.hpp"

namespace vorex::engine {
namespace {

bool sentence_pause(char c) { return c == '.' || c == '!' || c == '?' || c == '\n'; }
bool clause_pause(char c) { return c == ',' || c == ';' || c == ':'; }

// True for the byte after 0xC3 of a letter the front end reads (á é í ó ú ü ñ, either case).
bool accented_letter(unsigned char b) {
    switch (b) {
    case 0xA1:
    case 0x81:
    case 0xA9:
    case 0x89:
    case 0xAD:
    case 0x8D:
    case 0xB3:
    case 0x93:
    case 0xBA:
    case 0x9A:
    case 0xBC:
    case 0x9C:
    case 0xB1:
    case 0x91: return true;
    default: return false;
    }
}

// True when a word starts at sx[i]: a letter, or 0xC3 and an accented letter the front end reads.
bool word_at(std::string_view sx, std::size_t i) {
    const unsigned char c = sx[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return c == 0xC3 && i + 1 < sx.size() && accented_letter(sx[i + 1]);
}

// The end of the sentence from `from`: after its first pause byte that follows a word, and after
// every later pause byte up to the next word (those pieces hold no word and join this one). When sx
// may go on (whole false) and its end leaves the answer open, known is false and end is the least
// the end can be.
struct SentenceEnd {
    std::size_t end = 0;
    bool known = true;
};

SentenceEnd sentence_end(std::string_view sx, std::size_t from, bool whole) {
    const std::size_t n = sx.size();
    // word_at looks at the byte after a 0xC3: in a text that goes on, the last byte tells nothing.
    const std::size_t seen = whole || n == 0 ? n : n - 1;
    bool word = false;
    std::size_t i = from;
    for (; i < seen; ++i) {
        if (word_at(sx, i)) word = true;
        else if (word && sentence_pause(sx[i])) break;
    }
    if (i >= seen) return {whole ? n : std::max(seen, from) + 1, whole};
    std::size_t end = i + 1;
    for (std::size_t j = end; j < seen; ++j) {
        if (word_at(sx, j)) return {end, true};
        if (sentence_pause(sx[j])) end = j + 1;
    }
    return {whole ? n : end, whole};
}

// Cut of an overlong piece [from, end): after its last clause pause within kMaxPieceBytes, else
// after its last space, else at a UTF-8 character boundary.
std::size_t long_cut(std::string_view sx, std::size_t from) {
    const std::size_t limit = from + kMaxPieceBytes;
    for (std::size_t i = limit; i > from; --i)
        if (clause_pause(sx[i - 1])) return i;
    for (std::size_t i = limit; i > from; --i)
        if (sx[i - 1] == ' ') return i;
    std::size_t i = limit;
    while (i > from + 1 && (static_cast<unsigned char>(sx[i]) & 0xC0) == 0x80) --i;
    return i;
}

}  // namespace

std::string sentence_text(std::string_view text, bool extended, text::Dialect dialect, const text::Lexicon& lexicon) {
    const std::string said = lexicon.said.empty() ? std::string(text) : text::apply_lexicon(lexicon, text);
    if (extended) return text::normalise(text::read_extended(said, dialect), dialect);
    return text::normalise(said, dialect);
}

std::size_t piece_end(std::string_view sx, std::size_t from) { return piece_end(sx, from, true); }

std::size_t piece_end(std::string_view sx, std::size_t from, bool whole) {
    const SentenceEnd s = sentence_end(sx, from, whole);
    // A sentence already longer than a piece can be is cut at what is read of it.
    if (s.end - from > kMaxPieceBytes) return long_cut(sx, from);
    return s.known ? s.end : kEndUnknown;
}

SentenceReader sentence_reader(std::string_view text, bool extended, text::Dialect dialect,
                               const text::Lexicon& lexicon, std::size_t step) {
    SentenceReader r;
    r.text = text;
    r.lexicon = !lexicon.said.empty();
    if (r.lexicon) r.said = text::apply_lexicon(lexicon, text);
    r.extended = extended;
    r.dialect = dialect;
    r.step = std::max<std::size_t>(step, 1);
    return r;
}

namespace {

// What the readings read: the text, or the text with the lexicon applied.
std::string_view source(const SentenceReader& r) { return r.lexicon ? std::string_view(r.said) : r.text; }

// Reads one more step of the text into r.sx (all of the rest when a step is not enough to move).
void read_step(SentenceReader& r) {
    const std::string_view src = source(r);
    std::string_view known;
    bool whole = false;
    if (r.extended) {
        if (!r.ext_whole) {
            const std::size_t old = r.ext.size();
            r.at = text::read_extended_upto(r.ext, src, r.at, r.at + r.step, r.dialect);
            r.ext_whole = r.at >= src.size() || r.ext.find('\0', old) != std::string::npos;
        }
        known = until_nul(r.ext);
        whole = r.ext_whole;
    } else {
        const std::string_view all = until_nul(src);
        r.at = std::min(all.size(), r.at + r.step);
        known = all.substr(0, r.at);
        whole = r.at == all.size();
    }
    r.norm_at = text::normalise_upto(r.sx, known, r.norm_at, whole, r.dialect);
    r.whole = whole;
}

}  // namespace

std::size_t reader_total(const SentenceReader& r) {
    return r.extended ? source(r).size() : until_nul(source(r)).size();
}

bool next_sentence(SentenceReader& r, std::string_view& piece) {
    for (;;) {
        if (r.from < r.sx.size()) {
            const std::size_t end = piece_end(r.sx, r.from, r.whole);
            if (end != kEndUnknown) {
                piece = std::string_view(r.sx).substr(r.from, end - r.from);
                r.from = end;
                return true;
            }
        } else if (r.whole) {
            return false;
        }
        read_step(r);
    }
}

}  // namespace vorex::engine
