// A sum whose terms may cancel, kept to nearly the precision of its exact value by carrying the
// rounding error of every addition (Neumaier's compensated summation): the partials of the crash
// and ride cymbals and the letter weights of the letter-by-letter voice. No state beyond the record.
#pragma once
#include <cmath>

namespace vorex::synth {

struct PreciseSum {
    double sum = 0;  // running sum
    double c = 0;    // accumulated rounding error
    void add(double x) {
        const double t = sum + x;
        if (std::fabs(sum) >= std::fabs(x)) c += (sum - t) + x;
        else c += (x - t) + sum;
        sum = t;
    }
    double total() const { return sum + c; }
};

}  // namespace vorex::synth
