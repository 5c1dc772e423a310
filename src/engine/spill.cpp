// The spill store of a speech rendering: memory first, then an unlinked temporary file of raw
// doubles (the host's own byte order; it never leaves this process). No run-long state.
#include "engine/spill.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace vorex::engine {

bool spill_put(Spill& s, std::span<const double> x) {
    for (double v : x)
        if (std::fabs(v) > s.peak) s.peak = std::fabs(v);
    const std::size_t room = s.mem.size() < s.limit ? s.limit - s.mem.size() : 0;
    const std::size_t in_mem = std::min(room, x.size());
    s.mem.insert(s.mem.end(), x.begin(), x.begin() + static_cast<std::ptrdiff_t>(in_mem));
    s.count += in_mem;
    const std::span<const double> rest = x.subspan(in_mem);
    if (rest.empty()) return true;
    if (!s.tmp) {
        errno = 0;
        s.tmp.reset(std::tmpfile());
        if (!s.tmp) {
            if (errno == 0) errno = EIO;
            return false;
        }
    }
    errno = 0;
    if (std::fwrite(rest.data(), sizeof(double), rest.size(), s.tmp.get()) != rest.size()) {
        if (errno == 0) errno = EIO;
        return false;
    }
    s.count += rest.size();
    return true;
}

bool spill_rewind(Spill& s) {
    s.next = 0;
    if (!s.tmp) return true;
    errno = 0;
    if (std::fflush(s.tmp.get()) != 0 || std::fseek(s.tmp.get(), 0, SEEK_SET) != 0) {
        if (errno == 0) errno = EIO;
        return false;
    }
    return true;
}

bool spill_get(Spill& s, std::span<double> out, std::size_t& got) {
    got = 0;
    const std::size_t want = std::min(out.size(), s.count - s.next);
    if (s.next < s.mem.size()) {
        got = std::min(want, s.mem.size() - s.next);
        std::copy_n(s.mem.begin() + static_cast<std::ptrdiff_t>(s.next), got, out.begin());
    }
    if (got < want) {
        const std::size_t need = want - got;
        errno = 0;
        if (!s.tmp || std::fread(out.data() + got, sizeof(double), need, s.tmp.get()) != need) {
            if (errno == 0) errno = EIO;
            got = 0;
            return false;
        }
        got = want;
    }
    s.next += got;
    return true;
}

}  // namespace vorex::engine
