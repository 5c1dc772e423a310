// Test helper: a segment list as one readable line, e.g. "o' l a. _0.22c k e'. _0.4q".
// A phone is its symbol, then ' when stressed and . when it ends a word; a pause is _ with its
// length, then q for the question flag and c for the comma flag.
#pragma once
#include <cstdio>
#include <string>

#include "text/segments.hpp"

namespace vorex::text::testing {

inline std::string describe(const Segments& seg) {
    std::string out;
    for (const Segment& s : seg) {
        if (!out.empty()) out += ' ';
        if (s.sym == ' ') {
            char len[32];
            std::snprintf(len, sizeof len, "%g", s.pause_len);
            out += '_';
            out += len;
            if (s.question) out += 'q';
            if (s.comma) out += 'c';
            if (s.stressed || s.word_end || s.no_stretch) out += "!bad-flags";
        } else {
            out += s.sym;
            if (s.stressed) out += '\'';
            if (s.word_end) out += '.';
            if (s.pause_len != 0 || s.question || s.comma || s.no_stretch) out += "!bad-flags";
        }
    }
    return out;
}

}  // namespace vorex::text::testing
