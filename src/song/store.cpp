// The block file of a song's tracks: made without a name where the system allows it (O_TMPFILE),
// else made with a unique name that is removed at once; written and read with pwrite and pread at
// explicit offsets, so reading a block never disturbs the next append. Close-on-exec, so the
// espeak-ng commands of the lyrics never inherit it. No run-long state.
#include "song/store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>  // P_tmpdir
#include <cstdlib>

#include "audio/fd_io.hpp"

namespace vorex::song {
namespace {

std::string temp_dir(const StoreLimits& lim) { return lim.dir.empty() ? std::string(P_tmpdir) : lim.dir; }

// A nameless read-write file in dir; -1 with errno set.
int make_file(const std::string& dir) {
#ifdef O_TMPFILE
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;  // no O_TMPFILE there
#endif
    std::string name = dir + "/vorex-song-XXXXXX";
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named < 0) return -1;
    ::unlink(name.c_str());
    return named;
}

void fail_unless_errno() {
    if (errno == 0) errno = EIO;
}

}  // namespace

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

Fd& Fd::operator=(Fd&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

namespace {

// Writes all of x at byte offset off; false with errno set.
bool put_all(int fd, std::span<const double> x, std::int64_t off) {
    const int err = audio::write_all_at(fd, x.data(), x.size_bytes(), static_cast<off_t>(off));
    errno = err;
    return err == 0;
}

}  // namespace

std::int64_t blk_write(BlockFile& f, std::span<const double> x) {
    errno = 0;
    if (f.fd.get() < 0) {
        const int fd = make_file(temp_dir(f.lim));
        if (fd < 0) {
            fail_unless_errno();
            return -1;
        }
        f.fd = Fd(fd);
    }
    const std::int64_t at = f.end;
    if (!put_all(f.fd.get(), x, at)) return -1;
    f.end = at + static_cast<std::int64_t>(x.size_bytes());
    return at;
}

bool blk_rewrite(const BlockFile& f, std::int64_t off, std::span<const double> x) {
    errno = 0;
    return put_all(f.fd.get(), x, off);
}

bool blk_read(const BlockFile& f, std::int64_t off, std::span<double> out) {
    const int err = audio::read_all_at(f.fd.get(), out.data(), out.size_bytes(), static_cast<off_t>(off));
    errno = err;  // EIO: the file ends early
    return err == 0;
}

}  // namespace vorex::song
