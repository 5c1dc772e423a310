// Track growth, the memory budget of a song's tracks and caption recording. Track buffers grow by
// at least four seconds of room (at the song's SR), doubling when that is less, so appends stay
// amortised constant time. Over the budget, whole blocks leave memory for the block file, where a
// block of zeros (a rest) takes no space; the partial block at a track's end always stays.
#include "song/tracks.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>

#include "config/tuning.hpp"  // kMaxSeconds

namespace vorex::song {
namespace {

// Four seconds of samples, truncated, kept within the range of int.
std::int64_t four_seconds(double SR) {
    const double s = 4.0 * SR;
    if (!(s > 0)) return 0;
    if (s >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<std::int64_t>(s);
}

// Whether count more samples would take the track past the range of int or past 12 hours.
TrackFail check_room(const Track& t, int count, double SR) {
    const std::int64_t need = static_cast<std::int64_t>(t.len) + count;
    if (need > INT_MAX) return TrackFail::no_memory;
    if (static_cast<double>(need) > config::kMaxSeconds * SR) return TrackFail::too_long;
    return TrackFail::none;
}

// Makes room for count more samples; a length beyond the range of int cannot be held.
TrackFail grow(Track& t, int count, double SR) {
    if (const TrackFail f = check_room(t, count, SR); f != TrackFail::none) return f;
    // Samples past len are dropped first: the buffer always holds exactly the samples from moved.
    t.buf.resize(static_cast<std::size_t>(t.len - t.moved));
    const std::int64_t need = static_cast<std::int64_t>(t.buf.size()) + count;
    const std::int64_t cap = static_cast<std::int64_t>(t.buf.capacity());
    if (need <= cap) return TrackFail::none;
    // Only the room is reserved: pages of it that no sample reaches are never touched.
    const std::int64_t room = std::min<std::int64_t>(INT_MAX, std::max(need + four_seconds(SR), 2 * cap));
    t.buf.reserve(static_cast<std::size_t>(room));
    return TrackFail::none;
}

int block_of(const BlockFile& f) { return std::max(1, f.lim.block); }

// True when every sample is +0.0 (a -0.0 must be written: its stem bytes differ).
bool all_zero(std::span<const double> x) {
    return std::all_of(x.begin(), x.end(), [](double v) { return std::bit_cast<std::uint64_t>(v) == 0; });
}

}  // namespace

bool trk_move(BlockFile& f, Track& t) {
    const std::size_t B = static_cast<std::size_t>(block_of(f));
    t.buf.resize(static_cast<std::size_t>(t.len - t.moved));
    const std::size_t whole = t.buf.size() / B;
    if (whole == 0) return true;
    std::vector<std::int64_t> at;  // offsets of the blocks written, kept only when all are
    for (std::size_t k = 0; k < whole; ++k) {
        const std::span<const double> blk(t.buf.data() + k * B, B);
        if (all_zero(blk)) {
            at.push_back(kZeroBlock);
            continue;
        }
        const std::int64_t off = blk_write(f, blk);
        if (off < 0) return false;
        at.push_back(off);
    }
    t.where.insert(t.where.end(), at.begin(), at.end());
    t.moved += static_cast<int>(whole * B);
    // The partial block moves to the front; the room stays, already in memory, for the next blocks.
    t.buf.erase(t.buf.begin(), t.buf.begin() + static_cast<std::ptrdiff_t>(whole * B));
    return true;
}

TrackFail trk_add(Track& t, std::span<const double> src, double SR) {
    if (src.empty()) return TrackFail::none;
    if (src.size() > static_cast<std::size_t>(INT_MAX)) return TrackFail::no_memory;
    const int count = static_cast<int>(src.size());
    if (const TrackFail f = grow(t, count, SR); f != TrackFail::none) return f;
    t.buf.insert(t.buf.end(), src.begin(), src.end());
    t.len += count;
    return TrackFail::none;
}

TrackFail trk_add(Track& t, int count, double SR) {
    if (count <= 0) return TrackFail::none;
    if (const TrackFail f = grow(t, count, SR); f != TrackFail::none) return f;
    t.buf.resize(t.buf.size() + static_cast<std::size_t>(count), 0.0);
    t.len += count;
    return TrackFail::none;
}

TrackFail trk_put(SongState& st, int trk, std::span<const double> src, double SR) {
    if (const TrackFail f = trk_add(st.tracks[static_cast<std::size_t>(trk)], src, SR); f != TrackFail::none) return f;
    return trk_settle(st, SR) ? TrackFail::none : TrackFail::store;
}

TrackFail trk_put(SongState& st, int trk, int count, double SR) {
    if (count <= 0) return TrackFail::none;
    if (const TrackFail f = check_room(st.tracks[static_cast<std::size_t>(trk)], count, SR); f != TrackFail::none)
        return f;
    const int step = block_of(st.file);
    for (int left = count; left > 0; left -= std::min(left, step)) {
        const TrackFail f = trk_add(st.tracks[static_cast<std::size_t>(trk)], std::min(left, step), SR);
        if (f != TrackFail::none) return f;
        if (!trk_settle(st, SR)) return TrackFail::store;
    }
    return TrackFail::none;
}

bool mix_store(BlockFile& f, Track& mix, std::int64_t at, std::span<const double> x) {
    if (at >= mix.moved) {
        std::copy(x.begin(), x.end(), mix.buf.begin() + (at - mix.moved));
        return true;
    }
    std::int64_t& off = mix.where[static_cast<std::size_t>(at / block_of(f))];
    if (off == kZeroBlock) {
        if (all_zero(x)) return true;
        const std::int64_t put = blk_write(f, x);
        if (put < 0) return false;
        off = put;
        return true;
    }
    return blk_rewrite(f, off, x);
}

int add_tracks(const SongState& st, std::int64_t at, std::span<double> out, std::span<const std::int64_t> ends,
               std::vector<double>& piece) {
    int added = 0;
    for (std::size_t j = 0; j < st.tracks.size(); ++j) {
        const Track& t = st.tracks[j];
        const std::int64_t end = ends.empty() ? t.len : ends[j];
        const std::int64_t lo = std::max<std::int64_t>(at, t.mixed);
        const std::int64_t hi = std::min<std::int64_t>(at + static_cast<std::int64_t>(out.size()), end);
        if (lo >= hi) continue;
        const std::size_t n = static_cast<std::size_t>(hi - lo);
        const double* src;  // samples still in memory are added from there
        if (lo >= t.moved) {
            src = t.buf.data() + (lo - t.moved);
        } else {
            piece.resize(n);
            if (!trk_read(st.file, t, lo, piece)) return -1;
            src = piece.data();
        }
        double* o = out.data() + (lo - at);
        for (std::size_t i = 0; i < n; ++i) o[i] += src[i];
        ++added;
    }
    return added;
}

namespace {

// Drops the samples of the track that are in the mix and still in memory.
void drop_mixed(const BlockFile& f, Track& t) {
    if (t.mixed <= t.moved) return;
    const int n = t.mixed - t.moved;
    t.where.insert(t.where.end(), static_cast<std::size_t>(n / block_of(f)), kMixedBlock);
    t.buf.erase(t.buf.begin(), t.buf.begin() + n);
    t.moved = t.mixed;
}

// Sums into the mix every whole block of a track over which the tracks before it are summed. The
// positions each track is summed up to never increase from one track to the next, so at every
// position the mix holds the sum of the first few tracks, added in their order from 0.0, as the
// whole mix is summed at the end.
bool absorb(SongState& st, double SR) {
    auto& tracks = st.tracks;
    if (tracks.empty()) return true;
    const std::int64_t B = block_of(st.file);
    std::vector<std::int64_t> upto(tracks.size());
    std::int64_t lim = INT_MAX;
    for (std::size_t j = 0; j < tracks.size(); ++j) upto[j] = lim = std::min<std::int64_t>(lim, tracks[j].len / B * B);
    // The blocks some track has to add lie between from and to: the loop below must not walk the
    // rest of the song at every note.
    std::int64_t from = upto[0], to = 0;
    for (std::size_t j = 0; j < tracks.size(); ++j) {
        if (upto[j] <= tracks[j].mixed) continue;
        from = std::min<std::int64_t>(from, tracks[j].mixed);
        to = std::max(to, upto[j]);
    }
    std::vector<double> acc, piece;  // sized at the first block to add: most notes complete none
    for (std::int64_t at = from; at < to; at += B) {
        bool any = false;  // a track with this block to add
        for (std::size_t j = 0; j < tracks.size(); ++j) any = any || (tracks[j].mixed <= at && at < upto[j]);
        if (!any) continue;
        acc.resize(static_cast<std::size_t>(B));
        const bool fresh = at >= st.mix.len;  // only the first track reaches past the mix
        if (fresh) std::fill(acc.begin(), acc.end(), 0.0);
        else if (!trk_read(st.file, st.mix, at, acc)) return false;
        if (add_tracks(st, at, acc, upto, piece) < 0) return false;
        if (!fresh) {
            if (!mix_store(st.file, st.mix, at, acc)) return false;
            continue;
        }
        // The mix is never longer than the tracks summed into it, which passed trk_add's limits.
        trk_add(st.mix, acc, SR);
        // At once: the mix's room stays a block while a track is summed.
        if (!trk_move(st.file, st.mix)) return false;
    }
    for (std::size_t j = 0; j < tracks.size(); ++j) {
        tracks[j].mixed = static_cast<int>(upto[j]);
        drop_mixed(st.file, tracks[j]);
    }
    return true;
}

}  // namespace

bool trk_settle(SongState& st, double SR) {
    std::size_t held = st.mix.buf.capacity() * sizeof(double);
    for (const Track& t : st.tracks) held += t.buf.capacity() * sizeof(double);
    if (held <= st.file.lim.mem_bytes) return true;
    if (st.absorb && !absorb(st, SR)) return false;
    for (Track& t : st.tracks)
        if (!trk_move(st.file, t)) return false;
    return trk_move(st.file, st.mix);
}

bool trk_read(const BlockFile& f, const Track& t, std::int64_t at, std::span<double> out) {
    const std::int64_t B = block_of(f);
    std::size_t i = 0;
    while (i < out.size()) {
        const std::int64_t k = at + static_cast<std::int64_t>(i);
        const std::int64_t left = static_cast<std::int64_t>(out.size() - i);
        std::int64_t m;
        if (k >= t.len) {
            m = left;
            std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(i), m, 0.0);
        } else if (k >= t.moved) {
            m = std::min<std::int64_t>(left, t.len - k);
            std::copy_n(t.buf.begin() + (k - t.moved), m, out.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            const std::int64_t within = k % B;
            m = std::min(left, B - within);
            const std::int64_t off = t.where[static_cast<std::size_t>(k / B)];
            const std::span<double> piece = out.subspan(i, static_cast<std::size_t>(m));
            if (off == kMixedBlock) {
                errno = EINVAL;
                return false;
            }
            if (off == kZeroBlock) std::fill(piece.begin(), piece.end(), 0.0);
            else if (!blk_read(f, off + within * static_cast<std::int64_t>(sizeof(double)), piece)) return false;
        }
        i += static_cast<std::size_t>(m);
    }
    return true;
}

int trk_open(SongState& st, std::string_view name) {
    const std::string_view cut = name.substr(0, std::min(name.size(), kTrackNameMax));
    auto& tracks = st.tracks;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].name == cut) return static_cast<int>(i);
    if (tracks.size() < static_cast<std::size_t>(kMaxTracks)) {
        tracks.push_back(Track{std::string(cut), {}, 0, 0, 0, {}, 0});
        return static_cast<int>(tracks.size()) - 1;
    }
    return kMaxTracks - 1;
}

void cap_add(SongState& st, int trk, int n, std::string_view lang, std::string_view lyric) {
    Track& t = st.tracks[static_cast<std::size_t>(trk)];
    if (st.caps.size() < static_cast<std::size_t>(kMaxCaptions)) {
        Caption c;
        c.trk = trk;
        c.start = t.len;
        const std::int64_t end = static_cast<std::int64_t>(t.len) + n;
        c.end = static_cast<int>(std::clamp<std::int64_t>(end, INT_MIN, INT_MAX));
        c.lang = std::string(lang.substr(0, std::min(lang.size(), kLangMax)));
        c.text = std::string(lyric.substr(0, std::min(lyric.size(), kCaptionTextMax)));
        std::replace(c.text.begin(), c.text.end(), '_', ' ');
        st.caps.push_back(std::move(c));
    }
    t.has_voice = 1;
}

}  // namespace vorex::song
