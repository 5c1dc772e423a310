// Options for a run of the vorex binary that inherits no tuning value and no debug or reading switch
// from the test's own environment, so that a developer's exported F0 or VOREX_DEBUG cannot change a result.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "config/tuning.hpp"
#include "support/run.hpp"

namespace vorex::test {

inline RunOptions clean_options(const std::string& cwd = "") {
    RunOptions o;
    o.program = VOREX_BIN;
    o.cwd = cwd;
    for (const auto& p : config::PARAMS) o.unset.push_back(p.tname);
    o.unset.push_back("VOREX_DEBUG");
    o.unset.push_back("VOREX_SHOW");
    o.unset.push_back("VOREX_LECTURA");
    o.unset.push_back("VOREX_SENTENCES");
    o.unset.push_back("VOREX_LEXICON");
    o.unset.push_back("VOREX_VOICE");
    o.unset.push_back("VOREX_VOICES");
    return o;
}

using Env = std::vector<std::pair<std::string, std::string>>;

// The vorex binary (or program: an installed vorex, or sh, prlimit ... running it) in dir with a
// clean environment plus env, and input on standard input.
inline RunResult run_clean(const TempDir& dir, const std::vector<std::string>& args, const Env& env = {},
                           const std::string& input = "", const std::string& program = VOREX_BIN) {
    RunOptions o = clean_options(dir.path());
    o.program = program;
    o.env = env;
    o.input = input;
    return run(args, o);
}

}  // namespace vorex::test
