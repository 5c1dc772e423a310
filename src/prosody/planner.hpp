// The planner: turns a segment list into a key list, with durations, formant targets, amplitudes
// and pitch factors per phoneme class. The caller owns the Planner, whose key list keeps its
// capacity from one plan to the next.
#pragma once
#include <vector>

#include "config/phoneme.hpp"
#include "config/tuning.hpp"
#include "prosody/keys.hpp"
#include "text/segments.hpp"

namespace vorex::prosody {

struct Planner {
    KeyList kl;                // keys of the last plan
    Frame cur{};               // frame the previous segment ended with
    double T = 0;              // end of the last planned segment, s
    std::vector<double> segT;  // start time of each segment of the last run, s
};

// How a plan is made: speech, or a sung syllable whose vowels may be stretched.
struct PlanMode {
    int SUNG = 0;           // nonzero while a sung syllable is planned
    double VSTRETCH = 1.0;  // sung-mode vowel stretch factor
};

// Everything a plan reads besides the segments.
struct PlanInput {
    const config::PhonemeTable& PH;
    const config::Tuning& tu;
    double speed;  // > 0
    PlanMode mode;
};

// Plans seg into p.kl; writes cur, T and segT. False, with nothing planned, when the plan would
// need more than kMaxKeys keys (an absurd trill stroke count from the tuning values); callers
// report it.
bool plan(Planner& p, const text::Segments& seg, const PlanInput& in);
// Formants of the first vowel or glide from segment i on, stopping at a pause; 500/1500/2500 if none.
void vowel_target(const config::PhonemeTable& PH, const text::Segments& seg, int i, double& f1, double& f2, double& f3);

}  // namespace vorex::prosody
