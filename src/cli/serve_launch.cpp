// vorex --serve in the command-line program. The HTTP server is a program of its own, vorex-serve,
// so that speaking a sentence or rendering a song does not load the HTTP, TLS and compression
// libraries at every start. It is looked for where installation puts it (VOREX_SERVE_HELPER,
// relative to this program's directory), then beside this program (a build tree), and takes over
// this process with the same arguments: same process, same signals, same exit status. Only this
// program's own directory decides which program runs, never the environment or the working
// directory.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/driver.hpp"
#include "cli/serve.hpp"

namespace vorex::cli {
namespace {
constexpr const char* kMsgNoExec = "--serve: no se puede ejecutar %s: %s\n";
}

int serve_mode(int, char** argv) {
    const std::string dir = program_dir();
    if (!dir.empty()) {
        for (const char* rel : {VOREX_SERVE_HELPER, "vorex-serve"}) {
            const std::string path = dir + rel;
            if (::access(path.c_str(), X_OK) != 0) continue;
            ::execv(path.c_str(), argv);  // returns only on failure
            std::fprintf(stderr, kMsgNoExec, path.c_str(), std::strerror(errno));
            return 1;
        }
    }
    std::fputs(kMsgNoServer, stderr);
    return 1;
}

}  // namespace vorex::cli
