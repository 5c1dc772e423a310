// Standard MIDI file reader: the bytes of a .mid or .kar file to its notes (ticks, paired note-on
// and note-off), tempo changes, texts and program changes, and the tick -> seconds map. Formats 0
// and 1; format 2 gives its first track with a warning. Strict bounds: a truncated or lying file
// gives an error text (Spanish) and no result. No run-long state.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorex::song {

struct MidiNote {
    std::int64_t on = 0, off = 0;  // ticks from the start, off >= on
    int track = 0;                 // index of the track chunk, from 0
    int chan = 0;                  // MIDI channel 0..15 (9 is the drum channel)
    int key = 60;                  // 0..127, 60 is middle C
    int vel = 100;                 // 1..127
};

struct MidiTempo {
    std::int64_t tick = 0;
    std::uint32_t usq = 500000;  // microseconds per quarter note, 1..16777215
};

// A text meta event: 1 text, 3 track name, 5 lyric (other types are not kept).
struct MidiText {
    std::int64_t tick = 0;
    int track = 0;
    int type = 1;
    std::string text;  // raw bytes, encoding unknown
};

struct MidiProgram {
    std::int64_t tick = 0;
    int track = 0;
    int chan = 0;     // 0..15
    int program = 0;  // General MIDI program 0..127
};

struct MidiFile {
    int format = 0;                  // 0, 1 or 2
    int tracks = 0;                  // track chunks read
    int tpq = 0;                     // ticks per quarter note; 0 for SMPTE time
    double smpte_tps = 0;            // SMPTE: ticks per second (frames per second x ticks per frame)
    std::vector<MidiNote> notes;     // in order of note-on (track by track, then by tick)
    std::vector<MidiTempo> tempos;   // sorted by tick; the first change may come after tick 0
    std::vector<double> tempo_secs;  // seconds at each tempo change
    std::vector<MidiText> texts;     // in file order
    std::vector<MidiProgram> programs;
    std::vector<std::string> warnings;  // Spanish, without "aviso: "
};

// Notes and events a file may hold at most (more is refused as an absurd file).
inline constexpr std::size_t kMidiMaxNotes = 500000;
inline constexpr std::size_t kMidiMaxEvents = 5000000;
inline constexpr int kMidiMaxTracks = 1024;

// Reads a whole Standard MIDI file. On failure error holds a Spanish message (without the path)
// and the result is empty.
std::optional<MidiFile> read_midi(std::string_view bytes, std::string& error);

// Seconds at tick t from the file's tempo map (120 bpm until the first tempo change).
double midi_seconds(const MidiFile& m, std::int64_t t);

// True when the bytes start like a MIDI file ("MThd", or a RIFF RMID wrapper).
bool looks_midi(std::string_view bytes);

}  // namespace vorex::song
