// Reader of the golden front-end case files (see front_cases.hpp).
#include "support/front_cases.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace vorex::test {

namespace {

// Files one block at a time: a key line sets its field, a blank line (or the end) closes the block.
struct CaseReader {
    std::vector<FrontCase>& out;
    std::string& error;
    std::string file;
    FrontCase cur{};
    int fields = 0;  // bits: 1 input, 2 text, 4 phonemes

    // With no field set this succeeds without storing anything, so repeated blank lines and
    // comment-only stretches are harmless. A stored block needs all three bits, 1 + 2 + 4 = 7;
    // input and text alone give 3 and are refused.
    bool close(int line) {
        if (fields == 0) return true;
        if (fields != 7) {
            error = file + ":" + std::to_string(line) + ": a case needs input, text and phonemes";
            return false;
        }
        out.push_back(cur);
        cur = FrontCase{};
        fields = 0;
        return true;
    }

    bool take(const std::string& line, int n) {
        if (line.empty()) return close(n);
        // A comment leaves the open block as it is; only a blank line or the end of the file
        // closes it.
        if (line[0] == '#') return true;
        struct Key {
            const char* prefix;
            std::string FrontCase::*field;
            int bit;
        };
        const Key keys[] = {{"input: ", &FrontCase::input, 1},
                            {"text: ", &FrontCase::text, 2},
                            {"phonemes: ", &FrontCase::phonemes, 4}};
        for (const Key& k : keys) {
            if (line.rfind(k.prefix, 0) != 0) continue;
            // A key repeated within a block leaves the loop and is reported below as not a case
            // line, so the first value is never overwritten.
            if ((fields & k.bit) != 0) break;
            cur.*k.field = line.substr(std::string(k.prefix).size());
            if (k.bit == 1) cur.where = file + ":" + std::to_string(n);
            fields |= k.bit;
            return true;
        }
        error = file + ":" + std::to_string(n) + ": not a case line: " + line;
        return false;
    }
};

}  // namespace

// error must be empty on entry: text already in it stops the reading before the first line.
std::vector<FrontCase> read_front_cases(const std::string& dir, std::string& error) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".case") files.push_back(e.path());
    if (ec) error = dir + ": " + ec.message();
    // Directory iteration has no specified order; sorting keeps the order of the cases the same
    // from run to run.
    std::sort(files.begin(), files.end());
    std::vector<FrontCase> cases;
    for (const fs::path& path : files) {
        std::ifstream in(path);
        // A new reader for each file keeps a block from running on into the next one, while cases
        // and error are shared.
        CaseReader r{cases, error, path.filename().string()};
        std::string line;
        int n = 0;
        while (error.empty() && std::getline(in, line)) r.take(line, ++n);
        // Closes a last block that has no blank line after it.
        if (error.empty()) r.close(n);
        if (!error.empty()) return {};
    }
    return cases;
}

// The expectations are not fatal, so after a malformed file the caller goes on with an empty list.
std::vector<FrontCase> front_cases() {
    std::string error;
    std::vector<FrontCase> cases = read_front_cases(VOREX_SOURCE_DIR "/tests/text/cases", error);
    EXPECT_EQ(error, "");
    EXPECT_FALSE(cases.empty());
    return cases;
}

// Drops a space at the start or after another space, which leaves at most one at the end to pop: "
// a  b " becomes "a b". Tabs are kept.
std::string squeeze(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace vorex::test
