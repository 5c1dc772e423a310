// The Spanish text front end: normalisation (numbers, abbreviations, symbols to words) and
// letter-to-sound with stress, giving a segment list. Reads the pause lengths it is given.
// The caller owns the working buffers (FrontBuffers), reused by every call.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/messages.hpp"
#include "text/segments.hpp"

namespace vorex::text {

// One word of the last parse: its bytes in the normalised text and its segments.
struct WordSpan {
    std::size_t begin = 0, end = 0;          // bytes [begin, end) of FrontBuffers::sx
    std::size_t first_seg = 0, end_seg = 0;  // segments [first_seg, end_seg) of the segment list
};

// How z, ce and ci sound and what "$" is: seseo and the peso (es419, Latin America and the
// Canaries, the default), or the distinction of central and northern Spain, with /θ/ and the dollar
// (esES).
enum class Dialect { es419, esES };

// Working buffers kept between calls, so that the song engine's call per sung note reuses them.
struct FrontBuffers {
    std::string sx;               // normalised text of the last parse
    std::string letters;          // letters of the word being collected (at most 250)
    std::string phones;           // phone list of the word being converted
    std::vector<int> accent;      // per phone: 1 when the vowel was written with an accent mark
    std::vector<int> vowels;      // positions in phones of the vowels a e i o u
    std::vector<WordSpan> words;  // words of the last parse that gave segments, in order
};

// The pauses written at punctuation, s (the tuning values PCOMA, PPUNTO, TAIL); a length of 0 or
// less leaves a plain word gap.
struct Pauses {
    double comma = 0;     // after , : ;
    double sentence = 0;  // after . ! ? and a line end
    double tail = 0;      // at the end of the utterance
};

// Normalises and segments one utterance (UTF-8 bytes; the text ends at its first NUL byte if any)
// into seg, emptied first. Traces "[texto] ..." when msgs.show is set.
void parse(std::string_view text, const Pauses& pauses, FrontBuffers& buf, Segments& seg, const Messages& msgs,
           Dialect dialect = Dialect::es419);
// The dialect a name gives: "es-ES" or "es-419"; nullopt for any other.
std::optional<Dialect> dialect_named(std::string_view name);
// Pass 1 alone: the normalised text.
std::string normalise(std::string_view text, Dialect dialect = Dialect::es419);
// Pass 1 into sx (emptied first, storage kept).
void normalise_into(std::string& sx, std::string_view text, Dialect dialect = Dialect::es419);
// Pass 1 in steps: appends to sx the reading of text from `from`, a place where the reading of the
// whole text stands (0, or what an earlier call returned), and returns where it stopped. When the
// text is whole, that is its end; when text is only the beginning of a longer one (whole false),
// the reading stops before any step whose bytes could change with what follows text, so the steps
// put together give normalise's bytes for the longer text. The caller ends the text at its first
// NUL byte, as normalise does.
std::size_t normalise_upto(std::string& sx, std::string_view text, std::size_t from, bool whole,
                           Dialect dialect = Dialect::es419);
// Appends the words for n (1 to 999), each followed by one space; apocope 1 gives the short forms.
void below1000(std::string& buf, int n, int apocope);
// Appends the segments of one word: lower-case letters a-z and the codes 1-7 (á é í ó ú ü ñ).
void word(std::string_view letters, FrontBuffers& buf, Segments& seg, Dialect dialect = Dialect::es419);

}  // namespace vorex::text
