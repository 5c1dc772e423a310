// The golden front-end cases of tests/text/cases/*.case: blocks of "input: ", "text: " and
// "phonemes: " lines separated by blank lines, "#" lines being comments. Read by the text tests
// (the normaliser's words) and by the runs of the binary (VOREX_SHOW and VOREX_DEBUG).
#pragma once
#include <string>
#include <vector>

namespace vorex::test {

struct FrontCase {
    std::string where;     // "file.case:line" of its input line, for failure messages
    std::string input;     // the text as written
    std::string text;      // the words said, runs of spaces made one and the ends trimmed
    std::string phonemes;  // the segment symbols, '_' for a pause or word boundary
};

// Every case of the .case files of dir, the files in name order. A line that is no comment, blank
// or one of the three keys, or a block missing one of them, is named in error and ends the reading.
std::vector<FrontCase> read_front_cases(const std::string& dir, std::string& error);

// The cases of tests/text/cases in the source tree; a malformed file fails the calling test.
std::vector<FrontCase> front_cases();

// Runs of spaces made one, the ends trimmed: the normaliser's spacing is not what is compared.
std::string squeeze(const std::string& s);

}  // namespace vorex::test
