// The command-line driver: walks the arguments, reads the voice file, loads the tuning values and
// runs one mode (template, song, speech, batch or server). Returns the process exit status (0 or 1).
#pragma once
#include <string>
#include <string_view>

#include "base/messages.hpp"

namespace vorex::cli {

// The whole program run; argv[0] is the program name used in the usage texts. voices_rel: the
// installed voices directory relative to the program's directory ("" for none).
int run(int argc, char** argv, const char* voices_rel = "");

// vorex --serve ARGS (argv[1] is "--serve"): the HTTP server in the server's program (cli/serve.cpp),
// a hand-over to that program in the command line's own (cli/serve_launch.cpp). The exit status.
int serve_mode(int argc, char** argv);

// The message sink of a run: every line as it is, on standard error.
void to_stderr(void*, MsgKind, std::string_view line);
// The process environment, as config::load_env and the voices of the server read it.
const char* env_lookup(const char* name);
// The directory of the running program with its final '/', or "" when it cannot be read.
std::string program_dir();

}  // namespace vorex::cli
