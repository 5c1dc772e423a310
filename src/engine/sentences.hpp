// Sentence mode's cutting: the text, as the readings that are on leave it (the extended reading when
// the engine has it on, then the default reading's numbers, abbreviations and symbols), cut into
// pieces that are each spoken as an utterance of their own. No run-long state.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "text/front.hpp"
#include "text/lexicon.hpp"

namespace vorex::engine {

// Longest piece, bytes: a longer one is cut at its last ',' ';' ':' within them, else at its last
// space, else at the last UTF-8 character that fits.
inline constexpr std::size_t kMaxPieceBytes = 400;

// The text read as sentence mode cuts it: extended reading (when asked), then normalisation.
std::string sentence_text(std::string_view text, bool extended, text::Dialect dialect, const text::Lexicon& lexicon);

// The end (exclusive) of the piece of sx that starts at `from` (< sx.size()): after the first byte
// that makes a sentence pause ('.', '!', '?', line break) whose piece holds a word, so that a piece
// without a word joins the one before it; a text whose first words come after pauses keeps those
// pauses in front of them. A word starts at a letter a-z, A-Z or á é í ó ú ü ñ (either case). A
// piece over kMaxPieceBytes is cut as said there.
std::size_t piece_end(std::string_view sx, std::size_t from);

}  // namespace vorex::engine
