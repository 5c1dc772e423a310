// pwrite and pread to the last byte. No run-long state.
#include "audio/fd_io.hpp"

#include <unistd.h>

#include <cerrno>

namespace vorex::audio {

int write_all_at(int fd, const void* p, std::size_t n, off_t at) {
    const char* b = static_cast<const char*>(p);
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, b, n, at);
        if (w < 0 && errno == EINTR) continue;
        // A zero return sets no errno and would repeat forever, so it ends the loop with a code of
        // its own.
        if (w <= 0) return w < 0 ? errno : EIO;
        // If 4 of 10 bytes go out at offset 100, the next pass writes 6 at 104.
        b += w, n -= static_cast<std::size_t>(w), at += w;
    }
    return 0;
}

int read_all_at(int fd, void* p, std::size_t n, off_t at) {
    char* b = static_cast<char*>(p);
    while (n > 0) {
        const ssize_t r = ::pread(fd, b, n, at);
        if (r < 0 && errno == EINTR) continue;
        // Bytes from earlier passes stay in p, so a failed read can leave it partly filled.
        if (r <= 0) return r < 0 ? errno : EIO;
        b += r, n -= static_cast<std::size_t>(r), at += r;
    }
    return 0;
}

}  // namespace vorex::audio
