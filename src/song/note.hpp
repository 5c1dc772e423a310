// Note rendering of the song engine: drums, oscillator notes and chords, and sung notes with the
// formant voice (VOREX) or the letter voice (Orquil), appended to their track. Samples at the
// song's SR. Works on a Song: its counters, captions and tracks, and the engine's planner and noise.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "song/song.hpp"

namespace vorex::song {

// One note line, as read by the song reader.
struct Note {
    std::vector<double> freqs;  // 1 to 8 frequencies, Hz
    double vol = 0;             // 0..1
    double dur = 0;             // seconds
    std::string flag;           // lower-cased instrument, drum or "voz_" lyric, at most 1023 bytes
};

inline constexpr const char* kMsgUnknownFlag = "%s:%d: flag desconocida '%s' (uso square)\n";

// Renders the note and appends it to track trk, counting it. path, line and flag_raw (the flag as
// written) only serve the unknown-flag message. Fails as trk_put.
TrackFail render_note(Song& s, int trk, const Note& note, const std::string& path, int line, std::string_view flag_raw);

// Sings the lyric of a "voz_" flag on track trk and records its caption. At least 1 sample.
std::vector<double> sing_note(Song& s, int trk, double f1, double vol, double d, std::string_view flag);

// The waveform code of an oscillator flag, -1 when the flag names none.
int osc_code(std::string_view flag);

// The class by which the letter voice sounds and times a letter: 0 vowel (and any byte that is no
// lower-case consonant), 1 sonorant, 2 fricative, 3 stop.
int letter_class(char c);

// The letter voice's share of w samples for each letter (class weights 1.5, 1.0, 0.6, 0.25).
std::vector<int> letter_lengths(std::string_view letters, int w);

}  // namespace vorex::song
