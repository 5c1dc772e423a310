// One output file of a run (WAV, stem or manifest): a path opened for binary writing, or "-" for
// standard output. A regular file opened here that is not finished cleanly (a write error, a failed
// run, an exception unwinding) is removed again, so a truncated file never looks like a result.
// Devices, FIFOs, symbolic links and standard output are never removed. An existing regular file is
// written over in place and cut to the new length when it is finished, rather than emptied when it
// is opened: emptying a large file frees its cached pages, and some file systems then write the new
// data out as the file is closed, which costs about a second per gigabyte. No run-long state.
#pragma once
#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <string>

namespace vorex::audio {

// The output path that means standard output.
inline constexpr const char* kStdoutPath = "-";

class Output {
public:
    Output() = default;
    ~Output();  // an output still open here belongs to a failed run: closed and removed
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Opens path ("-": standard output) for writing; mode is the fopen mode, "w" or "wb". False with
    // errno set.
    bool open(const std::string& path, const char* mode);
    // Opens path for binary reading and writing when it names a regular file or nothing yet (then
    // it is created), without waiting on a FIFO or a device; false for anything else or on an
    // error, which the caller leaves to open to report.
    bool open_regular(const std::string& path);
    // Closes a file opened by open_regular that the run gives up before writing its result: it is
    // removed when it was created here or when touched (it received bytes), else left as it was.
    void abandon(bool touched);
    std::FILE* file() const { return f_; }
    // True for a regular file opened here (not standard output, a device or a FIFO).
    bool regular() const { return regular_ && !to_stdout_; }
    // Records a failed write (errno at the call) unless an error was recorded already; returns ok.
    bool check(bool ok);
    // Records that bytes up to offset end were written to the file other than through file()
    // (pwrite at their places), so that finish keeps them.
    void written_to(off_t end) { end_ = end > end_ ? end : end_; }
    // Flushes, cuts a regular file to what was written and closes (standard output stays open).
    // False with errno set when anything written was lost; the file is then removed.
    bool finish();

private:
    bool adopt(int fd, const char* mode);  // takes fd as the output's stream; false (fd closed) with errno
    void discard();                        // closes and removes the file it created
    void remove_created();                 // unlinks the path while it still names the regular file opened here

    std::string path_;
    std::unique_ptr<char[]> buffer_;  // the file's buffer (declared before f_: outlives it)
    std::FILE* f_ = nullptr;
    bool to_stdout_ = false;
    bool regular_ = false;  // a regular file, identified by dev_ and ino_
    bool created_ = false;  // open_regular made the file
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    int err_ = 0;    // errno of the first failure
    off_t end_ = 0;  // end of the bytes written other than through f_
};

}  // namespace vorex::audio
