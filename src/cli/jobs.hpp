// The thread count of -j, the same in every mode that takes it (speech, --batch, --serve): a
// decimal whole number from 1 to kMaxJobs, one per core when absent. No state.
#pragma once
#include <optional>
#include <string_view>

namespace vorex::cli {

// Largest -j accepted: more threads than this are refused, not silently cut.
inline constexpr int kMaxJobs = 256;

// The message of a refused -j (the value, then kMaxJobs).
inline constexpr const char* kMsgBadJobs = "valor de -j inválido: %s (debe ser un entero entre 1 y %d)\n";

// The count written in s: ASCII digits only (leading zeros allowed), 1 to kMaxJobs; else nullopt.
std::optional<int> parse_jobs(std::string_view s);

// The count without -j: one per core (0 or less: unknown, one thread), at most kMaxJobs.
int default_jobs(long cores);

}  // namespace vorex::cli
