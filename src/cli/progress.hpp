// The progress line of a long rendering on a terminal: "\r 42 % (quedan 7 s)   " on standard
// error, rewritten as the share done grows and cleared at the end. Shown only when standard error
// is a terminal and neither VOREX_SHOW nor VOREX_DEBUG traces there. State: the ProgressLine of
// one run.
#pragma once
#include <chrono>
#include <string>

namespace vorex::cli {

// Audio after which speech shows the line, s: shorter texts are done before it would help.
inline constexpr double kProgressAfter = 10;

// True when a run may show the line: standard error a terminal, no trace on it.
bool progress_wanted(bool stderr_tty, bool show, bool debug);

// The line for share (0 to 1) done after elapsed seconds: the percentage and the time left at the
// speed so far ("" for a share of 0 or less, which gives no speed yet).
std::string progress_text(double share, double elapsed);

// One run's line on standard error.
struct ProgressLine {
    bool on = false;  // the run shows it (progress_wanted)
    std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
    int percent = -1;  // the percentage shown last (-1: none shown)

    // Shows share done when its percentage changed.
    void update(double share);
    // Clears the line when one was shown.
    void clear();
};

}  // namespace vorex::cli
