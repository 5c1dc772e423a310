// Sentence mode's cutting of a read text into pieces, by the pause bytes of the default reading.
#include "engine/sentences.hpp"

#include "text/extended.hpp"
#include "text/front.hpp"

namespace vorex::engine {
namespace {

bool sentence_pause(char c) { return c == '.' || c == '!' || c == '?' || c == '\n'; }
bool clause_pause(char c) { return c == ',' || c == ';' || c == ':'; }

// True for the byte after 0xC3 of a letter the front end reads (á é í ó ú ü ñ, either case).
bool accented_letter(unsigned char b) {
    switch (b) {
    case 0xA1: case 0x81: case 0xA9: case 0x89: case 0xAD: case 0x8D: case 0xB3:
    case 0x93: case 0xBA: case 0x9A: case 0xBC: case 0x9C: case 0xB1: case 0x91: return true;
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
// every later pause byte up to the next word (those pieces hold no word and join this one).
std::size_t sentence_end(std::string_view sx, std::size_t from) {
    const std::size_t n = sx.size();
    bool word = false;
    std::size_t i = from;
    for (; i < n; ++i) {
        if (word_at(sx, i)) word = true;
        else if (word && sentence_pause(sx[i])) break;
    }
    if (i == n) return n;
    std::size_t end = i + 1;
    for (std::size_t j = end; j < n; ++j) {
        if (word_at(sx, j)) return end;
        if (sentence_pause(sx[j])) end = j + 1;
    }
    return n;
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

std::size_t piece_end(std::string_view sx, std::size_t from) {
    const std::size_t end = sentence_end(sx, from);
    return end - from > kMaxPieceBytes ? long_cut(sx, from) : end;
}

}  // namespace vorex::engine
