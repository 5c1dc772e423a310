// One output file of a run, or standard output for "-". Remembers the identity (device, inode) of a
// regular file it opened, so that a failed run removes exactly that file and nothing that has
// taken its name since. No run-long state.
#include "audio/output.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vorex::audio {
namespace {
constexpr std::size_t kFileBuffer = std::size_t{1} << 16;  // bytes of an output file's buffer
}

Output::~Output() {
    if (f_ != nullptr) discard();
}

bool Output::open(const std::string& path, const char* mode) {
    if (f_ != nullptr) discard();
    path_ = path;
    err_ = 0;
    regular_ = false;
    created_ = false;
    to_stdout_ = path == kStdoutPath;
    if (to_stdout_) {
        f_ = stdout;
        return true;
    }
    end_ = 0;
    // As fopen with mode "w" or "wb" opens, but without emptying the file (finish cuts it).
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    return fd >= 0 && adopt(fd, mode);
}

bool Output::open_regular(const std::string& path) {
    if (f_ != nullptr) discard();
    if (path == kStdoutPath) return false;
    path_ = path;
    err_ = 0;
    end_ = 0;
    to_stdout_ = false;
    regular_ = false;
    created_ = true;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
        created_ = false;
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    }
    if (fd < 0) return false;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fcntl(fd, F_SETFL, 0) == 0;
    if (!ok) ::close(fd);
    if (ok && adopt(fd, "wb")) return true;
    if (created_) ::unlink(path.c_str());
    return false;
}

bool Output::adopt(int fd, const char* mode) {
    f_ = ::fdopen(fd, mode);
    if (f_ == nullptr) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return false;
    }
    // Samples reach the system in 64 KB steps instead of the default 4 KB ones; a failure keeps
    // the default.
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kFileBuffer);
    std::setvbuf(f_, buffer_.get(), _IOFBF, kFileBuffer);
    struct stat st {};
    if (::fstat(::fileno(f_), &st) == 0 && S_ISREG(st.st_mode)) {
        regular_ = true;
        dev_ = st.st_dev;
        ino_ = st.st_ino;
    }
    return true;
}

void Output::abandon(bool touched) {
    if (f_ == nullptr) return;
    if (touched || created_) {
        discard();
        return;
    }
    std::fclose(f_);
    f_ = nullptr;
}

bool Output::check(bool ok) {
    if (!ok && err_ == 0) err_ = errno != 0 ? errno : EIO;
    return ok;
}

bool Output::finish() {
    if (f_ == nullptr) {
        errno = EBADF;
        return false;
    }
    errno = 0;
    check(std::fflush(f_) == 0);
    if (std::ferror(f_) != 0 && err_ == 0) err_ = EIO;
    if (regular() && err_ == 0) {
        // An older, longer file's bytes beyond the new ones go.
        const off_t at = ::ftello(f_);
        errno = 0;
        check(at >= 0 && ::ftruncate(::fileno(f_), at > end_ ? at : end_) == 0);
    }
    if (to_stdout_) {
        f_ = nullptr;
    } else {
        std::FILE* f = f_;
        f_ = nullptr;
        errno = 0;
        check(std::fclose(f) == 0);
    }
    if (err_ == 0) return true;
    remove_created();
    errno = err_;
    return false;
}

void Output::discard() {
    const int saved = errno;  // the caller may still report the error that led here
    if (to_stdout_) {
        std::fflush(f_);
    } else {
        std::fclose(f_);
        remove_created();
    }
    f_ = nullptr;
    errno = saved;
}

void Output::remove_created() {
    if (to_stdout_ || !regular_) return;
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == dev_ && st.st_ino == ino_)
        ::unlink(path_.c_str());
}

}  // namespace vorex::audio
