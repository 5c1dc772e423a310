// The progress line (see progress.hpp): formatted here, written to standard error only by
// ProgressLine, a percentage at a time.
#include "cli/progress.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/messages.hpp"

namespace vorex::cli {
namespace {

// Draws progress as one terminal line rewritten in place: the texts start with a carriage return
// and hold no newline. The last percentage shown decides whether to write again and whether there
// is anything to clear.
constexpr const char* kMsgProgress = "\r%3d %% (quedan %.0f s)   ";
constexpr const char* kProgressClear = "\r                           \r";

int percent_of(double share) { return static_cast<int>(100.0 * std::clamp(share, 0.0, 1.0)); }

}  // namespace

bool progress_wanted(bool stderr_tty, bool show, bool debug) { return stderr_tty && !show && !debug; }

std::string progress_text(double share, double elapsed) {
    if (!(share > 0)) return "";
    // Time left at the average speed so far: a share of 0.25 after 5 s gives 5 * 0.75 / 0.25 = 15
    // s.
    const double left = std::max(0.0, elapsed * (1 - std::min(share, 1.0)) / share);
    return format(kMsgProgress, percent_of(share), left);
}

void ProgressLine::update(double share) {
    if (!on || percent_of(share) == percent) return;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const std::string line = progress_text(share, elapsed);
    // A share of 0 returns here with percent still -1, so clear writes nothing.
    if (line.empty()) return;
    percent = percent_of(share);
    std::fputs(line.c_str(), stderr);
}

void ProgressLine::clear() {
    if (percent >= 0) std::fputs(kProgressClear, stderr);
    percent = -1;
}

}  // namespace vorex::cli
