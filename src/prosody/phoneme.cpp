// Lookup of a phoneme row by symbol in PH, and the restore of the built-in table.
// Run-long state: prosody::PH (read by lookup, rewritten by ph_reset).
#include "prosody/phoneme.hpp"

namespace vorex::prosody {

Phoneme* lookup(char sym) {
    if (sym == 0) return nullptr;  // the byte 0 ends the table; no row answers to it
    for (Phoneme& row : PH) {
        if (row.sym == 0) return nullptr;
        if (row.sym == sym) return &row;
    }
    return nullptr;
}

void ph_reset() { PH = PH_DEFAULT; }

}  // namespace vorex::prosody
