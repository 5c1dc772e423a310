// Pauses in the segment list: a pause never follows a pause, it merges into it (the longer length
// wins, the question and comma flags add up). Lengths in seconds. Touches text::segments.
#include "text/segments.hpp"

namespace vorex::text {

void pause(double len, int question, int comma) {
    auto& seg = segments.seg;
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

void segments_reset() { segments.seg.clear(); }

}  // namespace vorex::text
