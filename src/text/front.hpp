// The Spanish text front end: normalisation (numbers, abbreviations, symbols to words) and
// letter-to-sound with stress, filling text::segments. Reads the tuning values PCOMA, PPUNTO, TAIL.
// Run-long state: text::front (working buffers reused by every call).
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vorex::text {

// Working buffers kept between calls, so that the song engine's call per sung note reuses them.
struct FrontBuffers {
    std::string sx;            // normalised text of the last parse
    std::string letters;       // letters of the word being collected (at most 250)
    std::string phones;        // phone list of the word being converted
    std::vector<int> accent;   // per phone: 1 when the vowel was written with an accent mark
    std::vector<int> vowels;   // positions in phones of the vowels a e i o u
};
inline FrontBuffers front;

// Normalises and segments one utterance (UTF-8 bytes; the text ends at its first NUL byte if any).
// Empties text::segments first. Prints "[texto] ..." on standard error when VOREX_SHOW is set.
void parse(std::string_view text);
// Pass 1 alone: the normalised text.
std::string normalise(std::string_view text);
// Pass 1 into sx (emptied first, storage kept).
void normalise_into(std::string& sx, std::string_view text);
// Appends the words for n (1 to 999), each followed by one space; apocope 1 gives the short forms.
void below1000(std::string& buf, int n, int apocope);
// Appends the segments of one word: lower-case letters a-z and the codes 1-7 (á é í ó ú ü ñ).
void word(std::string_view letters);
// Letter class for the song engine: 0 vowel (and any other byte), 1 sonorant, 2 fricative, 3 stop.
int gcat(unsigned char c);
// Empties the working buffers (for tests).
void front_reset();

}  // namespace vorex::text
