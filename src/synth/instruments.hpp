// Instrument renderers of the song engine: oscillator notes (seven waveforms with an ADSR envelope)
// and drum hits (seven recipes, clipped to [-1, 1]). Output at SR Hz; no run-long state.
#pragma once
#include <string_view>
#include <vector>

namespace vorex::synth {

// Waveform codes: 0 square, 1 triangle, 2 saw, 3 sine, 4 hexagon, 5 noise, 6 noiseshort; above 6
// renders as square. rround(SR * length) samples (none for a negative length).
std::vector<double> render_osc(unsigned code, double freq, double length, double gain, double SR);

// One hit of "kick", "snare", "hihat", "tom", "crash", "ride" or "clap" (exact name); any other name
// gives silence. max(1, rround(SR * length)) samples. pitch <= 0 selects the drum's default.
std::vector<double> drum(std::string_view name, double pitch, double gain, double length, double SR);

// The drum names, in the order the song engine tests them.
inline constexpr std::string_view kDrumNames[] = {"kick", "snare", "hihat", "tom", "crash", "ride", "clap"};

}  // namespace vorex::synth
