// The user lexicon: words and how they are read, from a UTF-8 file of lines "palabra = cómo se
// lee" ('#' begins a comment). Applied to the text before any reading: whole words, compared
// without case. The lexicon is a value the engine keeps for its run.
#pragma once
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/messages.hpp"

namespace vorex::text {

struct Lexicon {
    std::unordered_map<std::string, std::string> said;  // folded word -> its reading; a later line wins
};

// Adds the lines of text (the contents of path) to lex; a bad line is reported as a warning
// "path:line: mensaje" and skipped.
void parse_lexicon(Lexicon& lex, std::string_view text, const std::string& path, const Messages& msgs);
// Reads the file path into lex. False with errno set when it cannot be opened or read.
bool read_lexicon(Lexicon& lex, const std::string& path, const Messages& msgs);
// The text with every word of the lexicon replaced by its reading; the rest byte for byte.
std::string apply_lexicon(const Lexicon& lex, std::string_view text);

}  // namespace vorex::text
