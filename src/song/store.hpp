// The temporary file behind a song's tracks: blocks of raw doubles (the host's own byte order; the
// file never leaves this process) appended, read back at their byte offsets, and (the blocks of a
// mix still being summed) written over in place. The file has
// no name from the moment it exists, so it disappears with its descriptor whatever way the run ends.
// Works on a BlockFile the song run owns.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vorex::song {

// Bytes of samples the tracks of a song hold in memory together before whole blocks of them move
// to the temporary file (64 MiB: 24 s of 8 channels at 44100 Hz; a mix up to that size stays in
// memory as well, a longer one goes to the file block by block).
inline constexpr std::size_t kTrackMemBytes = std::size_t{64} << 20;
// Samples per block moved to the file (512 KiB of doubles, about 1.5 s at 44100 Hz).
inline constexpr int kTrackBlock = 65536;
// The word of the temporary file's error messages ("archivo temporal: <system error text>").
inline constexpr const char* kStoreWord = "archivo temporal";

struct StoreLimits {
    std::size_t mem_bytes = kTrackMemBytes;  // bytes of samples kept in memory, 0: only partial blocks
    int block = kTrackBlock;                 // samples per block in the file, at least 1
    std::string dir;                         // directory of the file; empty: the system's temporary one
};

// An open file descriptor, closed with its owner.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd();
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd& operator=(Fd&& o) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_ = -1;
};

struct BlockFile {
    StoreLimits lim;       // the run's memory budget, block size and directory
    Fd fd;                 // the nameless file, opened by the first block written
    std::int64_t end = 0;  // bytes written so far: the offset of the next block
};

// Appends the samples; returns their byte offset, or -1 with errno set when the file cannot be
// made or written.
std::int64_t blk_write(BlockFile& f, std::span<const double> x);
// Writes x over samples already in the file, from byte offset off. False with errno set.
bool blk_rewrite(const BlockFile& f, std::int64_t off, std::span<const double> x);
// Reads out.size() samples from byte offset off. False with errno set on an error or a short file.
bool blk_read(const BlockFile& f, std::int64_t off, std::span<double> out);

}  // namespace vorex::song
