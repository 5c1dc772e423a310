/*
 * Starts a child process with its three standard streams on pipes, then feeds its input and drains
 * both outputs from one poll loop, so neither side waits forever on a full pipe. The child is
 * reaped only after the loop, and its wait status becomes a single number. The temporary directory
 * helper gives tests a place for files and deletes the tree when it goes out of scope.
 */
#include "support/run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#ifndef VOREX_BIN
#define VOREX_BIN "vorex"
#endif

extern char** environ;

namespace vorex::test {

RunResult run(const std::vector<std::string>& args, const RunOptions& opt) {
    RunResult r;
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) return r;
    const std::string program = opt.program.empty() ? std::string(VOREX_BIN) : opt.program;
    std::vector<std::string> argv_s;
    argv_s.push_back(program);
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // The child must not keep the write end of its own input pipe, or it would never see end
        // of file there.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        // Removal comes first, so a name in both lists ends up set to the value from env.
        for (const auto& name : opt.unset) unsetenv(name.c_str());
        for (const auto& [k, v] : opt.env) setenv(k.c_str(), v.c_str(), 1);
        if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0) _exit(126);
        std::vector<char*> argv;
        for (auto& a : argv_s) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only if execvp fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process.
        _exit(127);
    }
    close(in_pipe[0]);
    // While the parent held these write ends, its reads would never reach end of file.
    close(out_pipe[1]);
    close(err_pipe[1]);
    // Writing to a child that has closed its input would otherwise kill the test process; now
    // write fails and the loop closes the pipe.
    signal(SIGPIPE, SIG_IGN);
    std::size_t written = 0;
    int in_fd = in_pipe[1];
    if (opt.input.empty()) {
        close(in_fd);
        in_fd = -1;
    } else {
        // A blocking write of a large input could stall while the child is itself stuck writing
        // output nobody reads.
        fcntl(in_fd, F_SETFL, O_NONBLOCK);
    }
    // Counts the two output pipes only; the input pipe is tracked by in_fd, -1 once closed.
    int open_fds = 2;
    bool out_open = true, err_open = true;
    char buf[65536];
    while (open_fds > 0 || in_fd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
        if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
        if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
        if (poll(fds, n, -1) < 0) break;
        for (int i = 0; i < n; ++i) {
            // A hang-up also sets revents, and the read below then returns 0, which retires that
            // pipe.
            if (!fds[i].revents) continue;
            if (fds[i].fd == in_fd) {
                const ssize_t w = write(in_fd, opt.input.data() + written, opt.input.size() - written);
                if (w > 0) written += static_cast<std::size_t>(w);
                if (w < 0 || written == opt.input.size()) {
                    close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            const ssize_t got = read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                (fds[i].fd == out_pipe[0] ? r.out : r.err).append(buf, static_cast<std::size_t>(got));
            } else {
                if (fds[i].fd == out_pipe[0]) out_open = false;
                else err_open = false;
                --open_fds;
            }
        }
    }
    close(out_pipe[0]);
    close(err_pipe[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    // A child killed by signal 9 gives 128 + 9 = 137.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorex-test-XXXXXX").string();
    // mkdtemp fills in the X's in place. On failure path_ stays empty, which the destructor checks
    // before touching the disk.
    if (mkdtemp(tmpl.data())) path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may leave read-only directories behind; make them writable so they can be removed.
    // Links are skipped: a test may link to a device, whose permissions must not change.
    if (path_.empty()) return;
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_symlink(ec)) continue;
        // Runs before the iterator advances, so a directory is opened up before the walk descends
        // into it.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow, ec);
    }
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
    const std::string p = file(name);
    // The temporary stream closes at the end of this statement, so the content is written out
    // before the path is returned.
    std::ofstream(p, std::ios::binary) << content;
    return p;
}

}  // namespace vorex::test
