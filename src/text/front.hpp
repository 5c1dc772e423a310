// The Spanish text front end: normalisation (numbers, abbreviations, symbols to words) and
// letter-to-sound with stress, giving a segment list. Reads the tuning values PCOMA, PPUNTO, TAIL.
// The caller owns the working buffers (FrontBuffers), reused by every call.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/messages.hpp"
#include "config/tuning.hpp"
#include "text/segments.hpp"

namespace vorex::text {

// How z, ce and ci sound and what "$" is: seseo and the peso (es419, Latin America and the
// Canaries, the default), or the distinction of central and northern Spain, with /θ/ and the dollar
// (esES).
enum class Dialect { es419, esES };

// Working buffers kept between calls, so that the song engine's call per sung note reuses them.
struct FrontBuffers {
    std::string sx;            // normalised text of the last parse
    std::string letters;       // letters of the word being collected (at most 250)
    std::string phones;        // phone list of the word being converted
    std::vector<int> accent;   // per phone: 1 when the vowel was written with an accent mark
    std::vector<int> vowels;   // positions in phones of the vowels a e i o u
};

// Normalises and segments one utterance (UTF-8 bytes; the text ends at its first NUL byte if any)
// into seg, emptied first. Traces "[texto] ..." when msgs.show is set.
void parse(std::string_view text, const config::Tuning& tun, FrontBuffers& buf, Segments& seg,
           const Messages& msgs, Dialect dialect = Dialect::es419);
// The dialect a name gives: "es-ES" or "es-419"; nullopt for any other.
std::optional<Dialect> dialect_named(std::string_view name);
// Pass 1 alone: the normalised text.
std::string normalise(std::string_view text);
// Pass 1 into sx (emptied first, storage kept).
void normalise_into(std::string& sx, std::string_view text, Dialect dialect = Dialect::es419);
// Appends the words for n (1 to 999), each followed by one space; apocope 1 gives the short forms.
void below1000(std::string& buf, int n, int apocope);
// Appends the segments of one word: lower-case letters a-z and the codes 1-7 (á é í ó ú ü ñ).
void word(std::string_view letters, FrontBuffers& buf, Segments& seg, Dialect dialect = Dialect::es419);
// Letter class for the song engine: 0 vowel (and any other byte), 1 sonorant, 2 fricative, 3 stop.
int gcat(unsigned char c);

}  // namespace vorex::text
