// Entry point of vorex, vorex-serve and sd_vorex: runs the driver (or the module); memory that cannot be obtained ends
// the run with a message and status 1 instead of a crash, and so does a write beyond the file size limit.
#include <csignal>
#include <cstdio>
#include <new>
#include <stdexcept>

#include "cli/driver.hpp"
#include "cli/sd_module.hpp"

// The function a program built from this file runs: the driver's run for vorex and vorex-serve,
// sd_module_main for the speech-dispatcher module sd_vorex.
#ifndef VOREX_ENTRY
#define VOREX_ENTRY run
#endif

namespace {
constexpr const char* kMsgNoMemory = "memoria insuficiente\n";
}

int main(int argc, char** argv) {
    // A file size limit makes the write fail (EFBIG) instead of killing the run, so the partial
    // output is removed and the error reported.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        return vorex::cli::VOREX_ENTRY(argc, argv, VOREX_VOICES_DIR);
    } catch (const std::bad_alloc&) {
        std::fputs(kMsgNoMemory, stderr);
    } catch (const std::length_error&) {  // a buffer asked for more than a vector can hold
        std::fputs(kMsgNoMemory, stderr);
    }
    return 1;
}
