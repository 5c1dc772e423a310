// The alternate singing voice: two letter generators writing into a buffer the caller owns.
// g_voiced: glottal pulses with vibrato and per-period jitter through three resonators;
// g_fric: register noise through one resonator. Both saturate with tanh. Output at SR Hz.
#pragma once

namespace vorex::synth {

// count samples of a voiced letter into out; first/last select the long attack/release.
void g_voiced(double F1, double F2, double F3, double pitch, double gain, int count, int first, int last,
              double release_base, double SR, double* out);
// count samples of a noise letter into out.
void g_fric(double freq, double bw, double gain, int count, double SR, double* out);

}  // namespace vorex::synth
