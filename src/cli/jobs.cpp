// Reading of -j: digits accumulated while the value is still in range, so a run of any length
// cannot overflow.
#include "cli/jobs.hpp"

#include <algorithm>

#include "base/utf8.hpp"

namespace vorex::cli {

std::optional<int> parse_jobs(std::string_view s) {
    if (s.empty()) return std::nullopt;
    int n = 0;
    for (const char c : s) {
        if (!is_digit(static_cast<unsigned char>(c))) return std::nullopt;
        n = std::min(n * 10 + (c - '0'), kMaxJobs + 1);
    }
    if (n < 1 || n > kMaxJobs) return std::nullopt;
    return n;
}

int default_jobs(long cores) { return static_cast<int>(std::clamp(cores, 1L, long{kMaxJobs})); }

}  // namespace vorex::cli
