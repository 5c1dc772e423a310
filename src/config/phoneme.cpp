// Lookup of a phoneme row by symbol in a phoneme table.
#include "config/phoneme.hpp"

namespace vorex::config {

const Phoneme* lookup(const PhonemeTable& PH, char sym) {
    if (sym == 0) return nullptr;  // the byte 0 ends the table; no row answers to it
    for (const Phoneme& row : PH) {
        if (row.sym == 0) return nullptr;
        if (row.sym == sym) return &row;
    }
    return nullptr;
}

}  // namespace vorex::config
