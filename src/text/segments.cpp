// Pauses in the segment list: a pause never follows a pause, it merges into it (the longer length
// wins, the question and comma flags add up). Lengths in seconds.
#include "text/segments.hpp"

namespace vorex::text {

void pause(Segments& seg, double len, int question, int comma) {
    if (!seg.empty() && seg.back().sym == ' ') {
        Segment& last = seg.back();
        if (len > last.pause_len) last.pause_len = len;
        last.question |= question;
        last.comma |= comma;
        return;
    }
    Segment s;
    s.sym = ' ';
    s.pause_len = len;
    s.question = question;
    s.comma = comma;
    seg.push_back(s);
}

bool any_question(const Segments& seg) {
    for (const Segment& s : seg)
        if (s.question) return true;
    return false;
}

}  // namespace vorex::text
