// Song channels and captions: each track is a growing run of samples (doubles, unscaled) that
// starts at time 0; each caption times one sung lyric on its track (sample positions at SR).
// Within a song run the tracks keep a memory budget: beyond it their whole blocks move to the
// run's temporary file, and they are read back in order by position. A song whose tracks are only
// mixed (no stems, no voice filter) sums their blocks into the mix while it renders, as soon as
// the tracks before them have been summed there, and keeps nothing more of them.
// The caller owns the SongState (tracks, captions, current track, note counters, block file).
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "song/store.hpp"

namespace vorex::song {

// Why an append to a track failed: a length beyond the range of int, beyond 12 hours, or the
// temporary file (errno then says why).
enum class TrackFail { none, no_memory, too_long, store };

struct Track {
    std::string name;                 // channel name from its "def" line, at most 63 bytes
    std::vector<double> buf;          // samples moved..len-1 in memory; buf.capacity() is the room
    int len = 0;                      // samples in use: the channel's length
    int has_voice = 0;                // 1 once the channel has received a sung note
    int moved = 0;                    // the first samples, in the block file (a whole number of blocks)
    std::vector<std::int64_t> where;  // byte offset of each moved block, kZeroBlock for one of zeros
    int mixed = 0;                    // the first samples, summed into the song's mix (whole blocks)
};

// The offset of a moved block that holds only zeros (+0.0) and was never written.
inline constexpr std::int64_t kZeroBlock = -1;
// The offset of a moved block that was summed into the mix and kept nowhere.
inline constexpr std::int64_t kMixedBlock = -2;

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
    std::vector<Track> tracks;         // at most kMaxTracks; a track's index is its position
    std::vector<Caption> caps;         // at most kMaxCaptions, in reading order
    int cur = -1;                      // current track of the reader, -1 outside a channel
    int notes = 0;                     // rendered notes (drums, oscillators, sung)
    int sung = 0;                      // sung notes
    TrackFail fail = TrackFail::none;  // the first failed append: the run stops there
    int fail_errno = 0;                // errno of a failed temporary file
    BlockFile file;                    // the memory budget and the temporary file of the tracks
    bool absorb = false;               // over the budget, whole blocks are summed into mix as they settle
    Track mix;                         // the mix so far: at each position, the sum of the first tracks
                                       // whose Track::mixed passed it; its blocks in the file are
                                       // written over as later tracks are added
};

// Appends samples copied from src to the track, at SR Hz (the 12-hour limit and the room it grows
// by are counted in samples at that rate). At a limit nothing is appended.
TrackFail trk_add(Track& t, std::span<const double> src, double SR);
// Appends count samples of silence (nothing for count <= 0).
TrackFail trk_add(Track& t, int count, double SR);
// Appends to track trk of the song, then keeps the song within its memory budget. Silence is
// appended a block at a time, so a long rest never needs its length in memory. Fails as trk_add,
// or (store, errno set) when the temporary file fails.
TrackFail trk_put(SongState& st, int trk, std::span<const double> src, double SR);
TrackFail trk_put(SongState& st, int trk, int count, double SR);
// Moves the whole blocks of the track's buffer to the file, keeping the partial one and the room.
// False with errno set when the file cannot be made or written (the track is then unchanged).
bool trk_move(BlockFile& f, Track& t);
// When the room in memory of the tracks and the mix is over the budget: with st.absorb, sums into
// the mix the whole blocks that can be summed in track order (a track's block once every track
// before it has been summed over that block), then moves the whole blocks of every track and of
// the mix to the file. The room is kept (its pages are in memory already), so from then on every
// track holds at most about a block and a note, and the room the tracks had at that moment bounds
// their memory. False with errno set when the file cannot be made, written or read.
bool trk_settle(SongState& st, double SR);
// Adds to out, the mix's samples from position at, the samples there of every track that the mix
// does not hold yet (from its Track::mixed on) and that come before ends[j] (the track's end when
// ends is empty), track by track in their order. Returns how many tracks added samples, or -1 with
// errno set when the temporary file cannot be read.
int add_tracks(const SongState& st, std::int64_t at, std::span<double> out, std::span<const std::int64_t> ends,
               std::vector<double>& piece);
// Writes x over the mix's samples from position at: in memory, or (a whole block) over its place
// in the file. False with errno set when the file fails.
bool mix_store(BlockFile& f, Track& mix, std::int64_t at, std::span<const double> x);
// The track's samples from position at into out, 0.0 past its end. False with errno set when the
// temporary file cannot be read, or (EINVAL) when the samples were summed into the mix.
bool trk_read(const BlockFile& f, const Track& t, std::int64_t at, std::span<double> out);
// The channel of that name (cut to 63 bytes, exact bytes), opened when new while there is room;
// with the table full, the last track. Returns its index.
int trk_open(SongState& st, std::string_view name);
// Records the caption of a sung note of n samples about to be appended to track trk, and marks the
// track as voiced. Beyond kMaxCaptions nothing is recorded.
void cap_add(SongState& st, int trk, int n, std::string_view lang, std::string_view lyric);

}  // namespace vorex::song
