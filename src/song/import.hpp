// Songs from other programs' files: a score (notes timed in seconds, parts, lyric syllables) read
// from a MIDI, karaoke or MusicXML file, and the .tonsel text written from it. Each note's start
// is placed on the sample its time from the source's tempo map rounds to, never summed from
// rounded lengths, so a long song does not drift. Text is UTF-8. No run-long state.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorex::song {

struct ScorePart {
    std::string name;    // track or part name (UTF-8), may be empty
    int program = 0;     // General MIDI program 0..127 (the oscillator by family)
    bool drums = false;  // MIDI channel 10: keys are drums
    int notes = 0;       // notes it holds
};

// Where a syllable stands in its word.
enum class Syl { single, begin, middle, end };

struct ScoreNote {
    double start = 0, end = 0;  // seconds from the start of the song, end > start
    int key = 60;               // MIDI key 0..127 (69 is A 440 Hz); a drum for a drum part
    int vel = 100;              // velocity 1..127
    int part = 0;               // index in Score::parts
    bool sung = false;          // on the sung line (then part is only where it came from)
    std::string syl;            // its syllable (UTF-8, cleaned), empty for a melisma note
    Syl pos = Syl::single;      // the syllable's place in its word
    bool line = false;          // the syllable starts a line of the lyrics
};

struct Score {
    std::string source;                 // file name as given
    std::string kind;                   // what the file is, for the header ("MIDI formato 1, ...")
    std::string title;                  // may be empty
    std::vector<std::string> comments;  // further header lines (karaoke "@" lines, lyric source)
    std::vector<ScorePart> parts;
    std::vector<ScoreNote> notes;
    double quarter = 0.5;               // seconds of a quarter note at the first tempo
    std::vector<std::string> warnings;  // Spanish, without "aviso: "
};

struct ImportOptions {
    std::string language = "es";  // language code of the sung channel
    int track = 0;                // MIDI track or MusicXML part (from 1) holding the sung line; 0: found
    int verse = 1;                // lyric verse (MusicXML "number"), from 1
};

// Sample rate the written times are exact at (the song engine's default rate).
inline constexpr double kImportRate = 44100;

// Reads a MIDI, karaoke or MusicXML file's bytes (type found from the content) into a score.
// Empty with error set (Spanish, without the path) when the file cannot be used.
std::optional<Score> read_score(std::string_view bytes, const std::string& name, const ImportOptions& opt,
                                std::string& error);
// True when the bytes are a MIDI, MusicXML or compressed MusicXML file (not a song text).
bool looks_score(std::string_view bytes);

// The .tonsel text of the score; empty with error set when it cannot be written (over 12 hours).
// Notes left out (no channel free) are told in warnings.
std::optional<std::string> write_tonsel(const Score& s, const ImportOptions& opt, std::vector<std::string>& warnings,
                                        std::string& error);

// The readers behind read_score (song/midi_score.cpp, song/musicxml.cpp).
struct MidiFile;
std::optional<Score> midi_score(const MidiFile& m, const std::string& name, const ImportOptions& opt,
                                std::string& error);
bool looks_musicxml(std::string_view bytes);
std::optional<Score> musicxml_score(std::string_view bytes, const std::string& name, const ImportOptions& opt,
                                    std::string& error);
// The score document of a compressed MusicXML (.mxl) archive, read with libzip loaded from soname
// for this call only (musicxml_score loads kZipSoname); false with error set when the library
// cannot be loaded, naming the package to install, or when the archive is unreadable or refused.
inline constexpr const char* kZipSoname = "libzip.so.4";
bool unzip_musicxml(std::string_view bytes, const char* soname, std::string& xml, std::string& error);
// A syllable fit for a lyric flag: letters, digits and apostrophes (any non-ASCII character but
// the Spanish opening marks, guillemets and typographic quotes); no '-', '_', '#' or spaces.
std::string clean_syl(std::string_view raw);

// The oscillator flag of a General MIDI program (by family of 8) and the drum flag of a key.
std::string_view program_wave(int program);
std::string_view drum_flag(int key);
// The vowel a melisma holds after the syllable (its strong vowel, else its last vowel).
std::string hold_vowel(std::string_view syl);
// Bytes as UTF-8: unchanged when valid UTF-8, else read as Latin-1.
std::string to_utf8(std::string_view bytes);
// Latin-1 bytes as UTF-8.
std::string latin1_to_utf8(std::string_view bytes);

}  // namespace vorex::song
