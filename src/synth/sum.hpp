// Compensated (Neumaier) summation, for sums whose terms may cancel: the partials of the crash and
// ride cymbals and the letter weights of the letter-by-letter voice. No state beyond the record.
#pragma once
#include <cmath>

namespace vorex::synth {

struct Neumaier {
    double sum = 0;  // running sum
    double c = 0;    // accumulated rounding error
    void add(double x) {
        const double t = sum + x;
        if (std::fabs(sum) >= std::fabs(x))
            c += (sum - t) + x;
        else
            c += (x - t) + sum;
        sum = t;
    }
    double total() const { return sum + c; }
};

}  // namespace vorex::synth
