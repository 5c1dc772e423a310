// The phoneme table PH: the 48 sounds the system can speak or sing, with class, voicing, formant
// targets, duration, noise and nasal-zero values. A voice holds its own PhonemeTable, a copy of
// PH_DEFAULT that its voice file may patch. No state of its own.
#pragma once
#include <array>

namespace vorex::config {

struct Phoneme {
    char sym = 0;                   // symbol, unique, case-sensitive
    char cls = 0;                   // class letter: V G N L T R F S A C H
    int voiced = 0;                 // 1 voiced (read for classes S, C, F)
    double f1 = 0, f2 = 0, f3 = 0;  // formant targets, Hz
    double dur = 0;                 // intrinsic duration, s
    double ff = 0;                  // noise resonator centre, Hz
    double bf = 0;                  // noise resonator bandwidth, Hz
    double af = 0;                  // base noise amplitude
    double fz = 0;                  // nasal anti-resonance, Hz (nasals only)
};

inline constexpr int kPhonemes = 49;
// Rows 0-27 are the Spanish sounds; rows 28-47 extend the inventory for lyrics given as IPA; row 48
// is the Spanish /θ/ of central and northern Spain (z, ce, ci with --dialect es-ES).
//    sym   cls  voiced f1 f2 f3 dur ff bf af fz      row, sound
// clang-format off
inline constexpr std::array<Phoneme, kPhonemes> PH_DEFAULT = {{
    {'a', 'V', 1, 840, 1410, 2550, 0.105, 0, 0, 0, 0},  // 0 a
    {'e', 'V', 1, 504, 1900, 2540, 0.1, 0, 0, 0, 0},  // 1 e
    {'i', 'V', 1, 290, 2270, 2840, 0.095, 0, 0, 0, 0},  // 2 i
    {'o', 'V', 1, 552, 870, 2660, 0.105, 0, 0, 0, 0},  // 3 o
    {'u', 'V', 1, 330, 830, 2350, 0.095, 0, 0, 0, 0},  // 4 u
    {'j', 'G', 1, 290, 2270, 2840, 0.05, 0, 0, 0, 0},  // 5 j (glide)
    {'w', 'G', 1, 330, 830, 2350, 0.05, 0, 0, 0, 0},  // 6 w (glide)
    {'m', 'N', 1, 250, 1100, 2200, 0.075, 0, 0, 0, 1000},  // 7 m
    {'n', 'N', 1, 250, 1500, 2500, 0.07, 0, 0, 0, 1450},  // 8 n
    {'N', 'N', 1, 250, 2100, 2800, 0.085, 0, 0, 0, 2000},  // 9 ɲ
    {'l', 'L', 1, 360, 1150, 2750, 0.07, 0, 0, 0, 0},  // 10 l
    {'r', 'T', 1, 400, 1400, 2400, 0.03, 0, 0, 0, 0},  // 11 ɾ (tap)
    {'R', 'R', 1, 400, 1400, 2400, 0.095, 0, 0, 0, 0},  // 12 r (trill)
    {'s', 'F', 0, 500, 1500, 2500, 0.105, 6000, 2800, 0.38, 0},  // 13 s
    {'f', 'F', 0, 500, 1500, 2500, 0.085, 4500, 6000, 0.27, 0},  // 14 f
    {'x', 'F', 0, 500, 1500, 2500, 0.1, 2800, 2200, 0.8, 0},  // 15 x
    {'J', 'F', 1, 280, 2200, 2900, 0.075, 3600, 1800, 0.25, 0},  // 16 ʝ
    {'h', 'F', 0, 500, 1500, 2500, 0, 0, 0, 0, 0},  // 17 (no sound of its own; zero duration)
    {'p', 'S', 0, 200, 900, 2200, 0.085, 1500, 2500, 0.55, 0},  // 18 p
    {'t', 'S', 0, 200, 1800, 2700, 0.085, 4500, 2800, 0.75, 0},  // 19 t
    {'k', 'S', 0, 200, 1600, 2300, 0.09, 2300, 1400, 0.65, 0},  // 20 k
    {'b', 'S', 1, 200, 900, 2200, 0.07, 1500, 2500, 0.3, 0},  // 21 b
    {'d', 'S', 1, 200, 1800, 2700, 0.07, 4500, 2800, 0.4, 0},  // 22 d
    {'g', 'S', 1, 200, 1600, 2300, 0.07, 2300, 1400, 0.35, 0},  // 23 g
    {'B', 'A', 1, 300, 950, 2200, 0.055, 1500, 3000, 0.1, 0},  // 24 β
    {'D', 'A', 1, 300, 1600, 2700, 0.055, 4500, 3000, 0.1, 0},  // 25 ð
    {'G', 'A', 1, 300, 1500, 2400, 0.055, 2300, 1800, 0.1, 0},  // 26 ɣ
    {'C', 'C', 0, 250, 2000, 2800, 0.13, 3400, 1800, 0.9, 0},  // 27 tʃ
    {'I', 'V', 1, 390, 1990, 2550, 0.08, 0, 0, 0, 0},  // 28 ɪ
    {'E', 'V', 1, 530, 1840, 2480, 0.095, 0, 0, 0, 0},  // 29 ɛ
    {'A', 'V', 1, 660, 1720, 2410, 0.115, 0, 0, 0, 0},  // 30 æ
    {'P', 'V', 1, 730, 1090, 2440, 0.125, 0, 0, 0, 0},  // 31 ɑ
    {'Q', 'V', 1, 590, 880, 2540, 0.105, 0, 0, 0, 0},  // 32 ɒ
    {'O', 'V', 1, 570, 840, 2410, 0.115, 0, 0, 0, 0},  // 33 ɔ
    {'U', 'V', 1, 440, 1020, 2240, 0.085, 0, 0, 0, 0},  // 34 ʊ
    {'V', 'V', 1, 640, 1190, 2390, 0.1, 0, 0, 0, 0},  // 35 ʌ, ɐ
    {'@', 'V', 1, 500, 1500, 2500, 0.07, 0, 0, 0, 0},  // 36 ə
    {'3', 'V', 1, 490, 1350, 1690, 0.12, 0, 0, 0, 0},  // 37 ɜ, ɚ
    {'1', 'V', 1, 330, 1550, 2350, 0.09, 0, 0, 0, 0},  // 38 ɨ
    {'v', 'F', 1, 300, 1100, 2200, 0.075, 4000, 4000, 0.15, 0},  // 39 v
    {'z', 'F', 1, 300, 1500, 2500, 0.085, 6000, 2800, 0.3, 0},  // 40 z
    {'T', 'F', 0, 500, 1500, 2500, 0.085, 5000, 5000, 0.14, 0},  // 41 θ
    {'S', 'F', 0, 500, 1500, 2500, 0.11, 2700, 2200, 0.42, 0},  // 42 ʃ
    {'Y', 'F', 1, 300, 1800, 2400, 0.09, 2700, 2200, 0.22, 0},  // 43 ʒ
    {'M', 'N', 1, 250, 1900, 2500, 0.085, 0, 0, 0, 1600},  // 44 ŋ
    {'L', 'L', 1, 350, 1300, 1650, 0.075, 0, 0, 0, 0},  // 45 ɹ
    {'H', 'H', 0, 500, 1500, 2500, 0.075, 0, 0, 0, 0},  // 46 h
    {'Z', 'C', 1, 250, 2000, 2800, 0.11, 3200, 2200, 0.55, 0},  // 47 dʒ
    // /θ/ after the acoustic description of the Spanish interdental in Martínez Celdrán and
    // Fernández Planas, "Manual de fonética española" (Ariel, 2007), and the spectra of the
    // non-sibilant fricatives measured by Jongman, Wayland and Wong, "Acoustic characteristics of
    // English fricatives" (JASA 108, 2000): a flat noise spread wide (centre 5.5 kHz, bandwidth as
    // wide) about 9 dB weaker than /s/, a dental locus (F2 near 1600 Hz, as ð), and the length of /s/,
    // whose place it takes in the syllable.
    {'c', 'F', 0, 500, 1600, 2600, 0.105, 5500, 5500, 0.13, 0},  // 48 θ
}};
// clang-format on
using PhonemeTable = std::array<Phoneme, kPhonemes>;

// Linear lookup by symbol from row 0; nullptr when no row has it (the byte 0 is never found).
const Phoneme* lookup(const PhonemeTable& PH, char sym);

}  // namespace vorex::config
