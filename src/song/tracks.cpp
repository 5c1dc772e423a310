// Track growth and caption recording for the song engine. Track buffers grow by at least four
// seconds of room (at the song's SR), doubling when that is less, so appends stay amortised
// constant time.
#include "song/tracks.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>
#include <stdexcept>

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

// Makes room for count more samples; a length beyond the range of int cannot be held.
void grow(Track& t, int count, double SR) {
    const std::int64_t need = static_cast<std::int64_t>(t.len) + count;
    if (need > INT_MAX) throw std::bad_alloc();
    if (static_cast<double>(need) > config::kMaxSeconds * SR) throw std::length_error("track");
    // Samples past len are dropped first: the buffer always holds exactly len samples.
    t.buf.resize(static_cast<std::size_t>(t.len));
    const std::int64_t cap = static_cast<std::int64_t>(t.buf.capacity());
    if (need <= cap) return;
    // Only the room is reserved: pages of it that no sample reaches are never touched.
    const std::int64_t room = std::min<std::int64_t>(INT_MAX, std::max(need + four_seconds(SR), 2 * cap));
    t.buf.reserve(static_cast<std::size_t>(room));
}

}  // namespace

void trk_add(Track& t, std::span<const double> src, double SR) {
    if (src.empty()) return;
    if (src.size() > static_cast<std::size_t>(INT_MAX)) throw std::bad_alloc();
    const int count = static_cast<int>(src.size());
    grow(t, count, SR);
    t.buf.insert(t.buf.end(), src.begin(), src.end());
    t.len += count;
}

void trk_add(Track& t, int count, double SR) {
    if (count <= 0) return;
    grow(t, count, SR);
    t.buf.resize(t.buf.size() + static_cast<std::size_t>(count), 0.0);
    t.len += count;
}

int trk_open(SongState& st, std::string_view name) {
    const std::string_view cut = name.substr(0, std::min(name.size(), kTrackNameMax));
    auto& tracks = st.tracks;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].name == cut) return static_cast<int>(i);
    if (tracks.size() < static_cast<std::size_t>(kMaxTracks)) {
        tracks.push_back(Track{std::string(cut), {}, 0, 0});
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
