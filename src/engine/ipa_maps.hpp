// The IPA maps of sung lyrics and of speech in other languages: IPAM turns IPA strings (one or two
// characters) into phoneme symbols of prosody::PH for the formant voice, GIPA turns one IPA
// character into a plain letter for the letter voice. Strings are UTF-8 bytes. No run-long state.
#pragma once
#include <array>
#include <string_view>

namespace vorex::engine {

// One IPA string and its phoneme symbols (one to three bytes). A "~" marks the next symbol as one
// whose length a sung note must not stretch.
struct IpaPhon {
    std::string_view ipa;
    std::string_view phon;
};

// Searched by longest byte match, earliest row first among equal lengths: the two-character rows
// (affricates, diphthongs, long vowels) come first. Holds both the ASCII g and the IPA script g.
// clang-format off
inline constexpr std::array<IpaPhon, 95> IPAM = {{
    {"tʃ", "C"}, {"dʒ", "Z"}, {"tɕ", "C"}, {"dʑ", "Z"}, {"eɪ", "ej"},
    {"aɪ", "aj"}, {"aʊ", "aw"}, {"ɔɪ", "Oj"}, {"əʊ", "ow"}, {"oʊ", "ow"},
    {"ɪə", "I~@"}, {"eə", "E~@"}, {"ɛə", "E~@"}, {"ʊə", "U~@"}, {"ɑː", "P"},
    {"ɜː", "3"}, {"ɔː", "O"}, {"iː", "i"}, {"uː", "u"}, {"a", "a"},
    {"ɑ", "P"}, {"ɒ", "Q"}, {"æ", "A"}, {"ɐ", "V"}, {"ʌ", "V"},
    {"e", "e"}, {"ɛ", "E"}, {"ə", "@"}, {"ɜ", "3"}, {"ɚ", "3"},
    {"i", "i"}, {"ɪ", "I"}, {"ɨ", "1"}, {"y", "i"}, {"ʏ", "I"},
    {"o", "o"}, {"ɔ", "O"}, {"ø", "e"}, {"œ", "E"}, {"u", "u"},
    {"ʊ", "U"}, {"ʉ", "u"}, {"ɯ", "u"}, {"ɤ", "o"}, {"p", "p"},
    {"b", "b"}, {"t", "t"}, {"d", "d"}, {"k", "k"}, {"g", "g"},
    {"ɡ", "g"}, {"c", "k"}, {"ɟ", "g"}, {"q", "k"}, {"m", "m"},
    {"ɱ", "m"}, {"n", "n"}, {"ɲ", "N"}, {"ŋ", "M"}, {"ɳ", "n"},
    {"ɴ", "n"}, {"f", "f"}, {"v", "v"}, {"θ", "T"}, {"ð", "D"},
    {"s", "s"}, {"z", "z"}, {"ʃ", "S"}, {"ʒ", "Y"}, {"ç", "x"},
    {"x", "x"}, {"ɣ", "G"}, {"χ", "x"}, {"h", "H"}, {"ɦ", "H"},
    {"ɸ", "f"}, {"β", "B"}, {"ʝ", "J"}, {"ɕ", "S"}, {"ʑ", "Y"},
    {"l", "l"}, {"ɫ", "l"}, {"ɭ", "l"}, {"ʎ", "J"}, {"ɾ", "r"},
    {"r", "R"}, {"ɹ", "L"}, {"ɻ", "L"}, {"ʀ", "R"}, {"ʁ", "R"},
    {"ɽ", "r"}, {"w", "w"}, {"j", "j"}, {"ɥ", "j"}, {"ʋ", "v"},
}};
// clang-format on

// One IPA character and the letter the letter voice sings for it.
struct IpaLetter {
    std::string_view ipa;
    char letter;
};

// Searched by exact match of one character; each character occurs once.
// clang-format off
inline constexpr std::array<IpaLetter, 98> GIPA = {{
    {"a", 'a'}, {"æ", 'a'}, {"ʌ", 'a'}, {"ɐ", 'a'}, {"ɑ", 'a'}, {"ä", 'a'}, {"ɶ", 'a'},
    {"e", 'e'}, {"ɛ", 'e'}, {"ə", 'e'}, {"ɜ", 'e'}, {"ø", 'e'}, {"œ", 'e'}, {"ɘ", 'e'}, {"ɚ", 'e'}, {"ɝ", 'e'},
    {"i", 'i'}, {"ɪ", 'i'}, {"ɨ", 'i'}, {"ʏ", 'i'}, {"y", 'i'},
    {"o", 'o'}, {"ɔ", 'o'}, {"ɒ", 'o'}, {"ɵ", 'o'}, {"ɤ", 'o'},
    {"u", 'u'}, {"ʊ", 'u'}, {"ɯ", 'u'}, {"ʉ", 'u'},
    {"m", 'm'}, {"ɱ", 'm'},
    {"n", 'n'}, {"ɲ", 'n'}, {"ŋ", 'n'}, {"ɳ", 'n'}, {"ɴ", 'n'},
    {"l", 'l'}, {"ɭ", 'l'}, {"ɫ", 'l'},
    {"ʎ", 'y'}, {"j", 'y'}, {"ʝ", 'y'},
    {"ɾ", 'r'}, {"r", 'r'}, {"ɹ", 'r'}, {"ʀ", 'r'}, {"ʁ", 'r'}, {"ɽ", 'r'}, {"ʙ", 'r'},
    {"w", 'w'}, {"ɥ", 'w'},
    {"k", 'k'}, {"c", 'k'}, {"q", 'k'},
    {"t", 't'}, {"ʈ", 't'}, {"ʔ", 't'}, {"ʦ", 't'}, {"ʧ", 't'}, {"ʨ", 't'},
    {"p", 'p'},
    {"b", 'b'}, {"ɓ", 'b'}, {"v", 'b'}, {"β", 'b'},
    {"d", 'd'}, {"ɖ", 'd'}, {"ɗ", 'd'}, {"ð", 'd'}, {"ʣ", 'd'}, {"ʤ", 'd'}, {"ʥ", 'd'},
    {"g", 'g'}, {"ɡ", 'g'}, {"ɟ", 'g'}, {"ɢ", 'g'}, {"ʄ", 'g'}, {"ɠ", 'g'}, {"ɣ", 'g'},
    {"s", 's'}, {"z", 's'}, {"ʃ", 's'}, {"ʒ", 's'}, {"ʂ", 's'}, {"ʐ", 's'}, {"ɕ", 's'}, {"ʑ", 's'}, {"θ", 's'},
    {"f", 'f'}, {"ɸ", 'f'},
    {"x", 'x'}, {"χ", 'x'},
    {"ç", 'h'}, {"h", 'h'}, {"ɦ", 'h'}, {"ħ", 'h'}, {"ʕ", 'h'},
}};
// clang-format on

}  // namespace vorex::engine
