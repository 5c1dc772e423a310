// Whole writes and reads at explicit offsets of a file descriptor (pwrite and pread), retried after
// a signal and continued after a short transfer, so that threads and readers that share the
// descriptor never move each other's position. No run-long state.
#pragma once
#include <sys/types.h>

#include <cstddef>

namespace vorex::audio {

// Writes the n bytes at p to fd from byte offset at. 0, or the errno of the failure (EIO when
// the system wrote nothing, as a full device does).
int write_all_at(int fd, const void* p, std::size_t n, off_t at);
// Reads n bytes of fd from byte offset at into p. 0, or the errno of the failure (EIO when the
// file ends first).
int read_all_at(int fd, void* p, std::size_t n, off_t at);

}  // namespace vorex::audio
