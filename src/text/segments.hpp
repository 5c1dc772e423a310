// The segment list: one utterance as phonemes and pauses, handed from the front ends (Spanish text,
// IPA lyrics) to the planner. A pause has the symbol ' '. No state of its own.
#pragma once
#include <vector>

namespace vorex::text {

struct Segment {
    char sym = ' ';        // phoneme symbol of the phoneme table; ' ' marks a pause
    int stressed = 0;      // 1 on the vowel that carries the word's stress
    int word_end = 0;      // 1 on the last segment of a word
    double pause_len = 0;  // pause: length asked for in seconds (0 = plain word boundary)
    int question = 0;      // pause: made by a sentence mark or the end, in a text with a '?'
    int comma = 0;         // pause: made by ',', ':' or ';'
    int no_stretch = 0;    // sung mode: the vowel keeps its length (IPA lyrics only)
};

// The list grows as needed: a long text of short words needs far more than 20000 entries.
using Segments = std::vector<Segment>;

// Appends a pause, or merges into the pause that ends the list (longer length wins, flags OR).
void pause(Segments& seg, double len, int question, int comma);
// True when any pause of the list carries the question flag.
bool any_question(const Segments& seg);

}  // namespace vorex::text
