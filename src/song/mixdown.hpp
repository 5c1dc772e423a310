// The end of a song: the voice-only filter, the mix of all tracks (limited to -1..1), the 16-bit
// WAV (a file or bytes in memory), the summary through the message sink, and the optional stems (raw little-endian
// float32 per track) with "manifest.json". Works on a Song: its tables (compacted by the filter), its options and its
// voice's SR, SININT and VOZM.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "song/song.hpp"

namespace vorex::song {

inline constexpr const char* kMsgNoVoice = "--no-int: la cancion no tiene ningun canal de voz\n";
inline constexpr const char* kMsgDropped = "--no-int: %d canal(es) de instrumentos omitido(s), quedan %d de voz\n";
inline constexpr const char* kMsgEmpty = "la cancion esta vacia\n";

// Keeps only the tracks that hold sung notes (in their order) and renumbers the captions.
// Returns the number of tracks dropped.
int voice_filter(SongState& st);
// The song's length in samples: the longest track's.
long song_length(const SongState& st);
// The sum of all tracks from sample 0, whole, in memory, for a song none of whose tracks were summed
// while they rendered; its length is the longest track's. False with errno set when the tracks'
// temporary file cannot be read.
bool mix_tracks(const SongState& st, std::vector<double>& mix);
// Largest absolute value.
double peak_of(std::span<const double> x);
// -1..1 to 16 bits, round half away from zero; beyond the range clips to +-32767.
std::vector<std::int16_t> to_pcm(std::span<const double> x);
// The manifest text of the song's tracks and captions for a mix of n samples and peak P.
std::string manifest_text(const Song& s, long n, double P);
// Runs the whole end step; 0 on success, 1 on failure (after a message).
int mixdown(Song& s, const SampleSink& sink);

}  // namespace vorex::song
