// The planner: turns text::segments into the key list, with durations, formant targets, amplitudes
// and pitch factors per phoneme class. Run-long state: prosody::planner (cur, T, segT and the
// sung-mode settings SUNG and VSTRETCH, which only the song engine changes).
#pragma once
#include <vector>

#include "prosody/keys.hpp"

namespace vorex::prosody {

struct Planner {
    Frame cur{};                // frame the previous segment ended with
    double T = 0;               // end of the last planned segment, s
    std::vector<double> segT;   // start time of each segment of the last run, s
    int SUNG = 0;               // nonzero while a sung syllable is planned
    double VSTRETCH = 1.0;      // sung-mode vowel stretch factor
};
inline Planner planner;

// Plans text::segments at the given speed (> 0) into key_list; writes cur, T and segT.
// False, with nothing planned, when the plan would need more than kMaxKeys keys (an absurd trill
// stroke count from the tuning values); callers report it.
bool plan(double speed);
// Formants of the first vowel or glide from segment i on, stopping at a pause; 500/1500/2500 if none.
void vowel_target(int i, double& f1, double& f2, double& f3);
void planner_reset();

}  // namespace vorex::prosody
