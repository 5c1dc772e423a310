// Sentence mode's cutting: the text, as the readings that are on leave it (the extended reading when
// the engine has it on, then the default reading's numbers, abbreviations and symbols), cut into
// pieces that are each spoken as an utterance of their own. The reading is done as the pieces are
// needed, so the first piece comes before the rest of a long text is read. No run-long state.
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
// The same when sx may be only the beginning of the read text (whole false): kEndUnknown when the
// end depends on what follows sx.
inline constexpr std::size_t kEndUnknown = static_cast<std::size_t>(-1);
std::size_t piece_end(std::string_view sx, std::size_t from, bool whole);

// Bytes of the text read at a time when the pieces so far do not show the end of the next one.
inline constexpr std::size_t kReadStep = 256;

// The pieces of a text read as they are needed: the same pieces, byte for byte, as piece_end cuts
// from sentence_text. The readings step from place to place of the whole text's reading, each step
// read with all of the text around it (extended) or stopped before any step that could read
// otherwise with the bytes that follow (normalisation), so nothing depends on where a read stops.
struct SentenceReader {
    std::string_view text;  // the text as given (it outlives the reader)
    std::string said;       // the text with the user lexicon applied, when it has words
    bool lexicon = false;   // read said instead of text
    bool extended = false;
    text::Dialect dialect = text::Dialect::es419;
    std::size_t step = kReadStep;  // bytes of the text read at a time, at least 1
    std::size_t at = 0;            // the text is read up to here
    std::string ext;               // the extended reading so far (extended on)
    bool ext_whole = false;        // ext is all of it
    std::size_t norm_at = 0;       // place of the normalisation in what it reads
    std::string sx;                // the read text so far
    bool whole = false;            // sx is all of it
    std::size_t from = 0;          // start of the next piece in sx
};

SentenceReader sentence_reader(std::string_view text, bool extended, text::Dialect dialect,
                               const text::Lexicon& lexicon, std::size_t step = kReadStep);
// Bytes of the text the reader reads (after the lexicon, to its first NUL byte).
std::size_t reader_total(const SentenceReader& r);
// The next piece (a view into r.sx, valid until the next call), reading as much as it needs; false
// when none is left (an empty read text has none).
bool next_sentence(SentenceReader& r, std::string_view& piece);

}  // namespace vorex::engine
