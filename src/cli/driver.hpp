// The command-line driver: walks the arguments, reads the voice file, loads the tuning values and
// runs one mode (template, song or speech). Returns the process exit status (0 or 1).
// Run-long state it sets: config::tuning (SR, SININT), song::options.
#pragma once

namespace vorex::cli {

// The whole program run; argv[0] is the program name used in the usage texts.
int run(int argc, char** argv);

}  // namespace vorex::cli
