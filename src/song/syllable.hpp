// A syllable sung as it sounds inside its word: a lyric written as the whole word with the sung
// syllable in brackets ("ca[ra]", "[can]ción") is read as that word, and only the sounds of the
// bracketed syllable are kept (so the r of "ca[ra]" is a tap, and "ra" is unstressed there).
// Lyrics without brackets are untouched. No run-long state.
#pragma once
#include <string>
#include <string_view>

#include "config/phoneme.hpp"
#include "text/segments.hpp"

namespace vorex::song {

struct SylMark {
    bool marked = false;  // the lyric holds one "[...]" pair
    std::string before;   // the word's letters before the sung syllable
    std::string syl;      // the sung syllable (the whole lyric when not marked)
    std::string after;    // the word's letters after it
};

// Splits "ca[ra]" into its parts; a lyric without one well-formed bracket pair is all syllable,
// unchanged.
SylMark split_mark(std::string_view lyric);

// Vowels (class V) in seg.
int count_vowels(const config::PhonemeTable& PH, const text::Segments& seg);

// Keeps of the word's segments those of its syllables first..first+count-1 (counted by vowel),
// the consonants between two vowels going to the later syllable except the first of two or more
// (a stop or f followed by l or r stays together, and a glide before a vowel goes with it).
// False, seg unchanged, when the word has fewer vowels than asked.
bool keep_syllables(const config::PhonemeTable& PH, text::Segments& seg, int first, int count);

}  // namespace vorex::song
