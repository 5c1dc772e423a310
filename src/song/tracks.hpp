// Song channels and captions: each track is a growing buffer of samples (doubles, unscaled) that
// starts at time 0; each caption times one sung lyric on its track (sample positions at SR).
// The caller owns the SongState (tracks, captions, current track, note counters) of its song run.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorex::song {

struct Track {
    std::string name;         // channel name from its "def" line, at most 63 bytes
    std::vector<double> buf;  // samples in use (size len); buf.capacity() is the room (cap)
    int len = 0;              // samples in use: the channel's length
    int has_voice = 0;        // 1 once the channel has received a sung note
};

struct Caption {
    int trk = 0;       // index in SongState::tracks
    int start = 0;     // first sample of the note in its track
    int end = 0;       // start + the note's length in samples
    std::string lang;  // language code, at most 11 bytes
    std::string text;  // the lyric with every '_' as a space, at most 1099 bytes
};

inline constexpr int kMaxTracks = 64;
inline constexpr int kMaxCaptions = 8192;
inline constexpr std::size_t kTrackNameMax = 63;
inline constexpr std::size_t kLangMax = 11;
inline constexpr std::size_t kCaptionTextMax = 1099;

struct SongState {
    std::vector<Track> tracks;  // at most kMaxTracks; a track's index is its position
    std::vector<Caption> caps;  // at most kMaxCaptions, in reading order
    int cur = -1;               // current track of the reader, -1 outside a channel
    int notes = 0;              // rendered notes (drums, oscillators, sung)
    int sung = 0;               // sung notes
};

// Appends samples copied from src to the track, at SR Hz (the 12-hour limit and the room it grows
// by are counted in samples at that rate).
void trk_add(Track& t, std::span<const double> src, double SR);
// Appends count samples of silence (nothing for count <= 0).
void trk_add(Track& t, int count, double SR);
// The channel of that name (cut to 63 bytes, exact bytes), opened when new while there is room;
// with the table full, the last track. Returns its index.
int trk_open(SongState& st, std::string_view name);
// Records the caption of a sung note of n samples about to be appended to track trk, and marks the
// track as voiced. Beyond kMaxCaptions nothing is recorded.
void cap_add(SongState& st, int trk, int n, std::string_view lang, std::string_view lyric);

}  // namespace vorex::song
