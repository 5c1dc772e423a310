// Stop signals taken by a waiting thread (see signals.hpp).
#include "cli/signals.hpp"

#include <pthread.h>

#include <csignal>

namespace vorex::cli {

sigset_t block_stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return set;
}

StopWatcher::StopWatcher(const sigset_t& set, std::function<void()> on_stop)
    : thread_([this, set, on_stop = std::move(on_stop)] {
          int sig = 0;
          sigwait(&set, &sig);
          if (!leaving_.load()) on_stop();
      }) {}

StopWatcher::~StopWatcher() {
    leaving_.store(true);
    // SIGTERM is blocked in that thread: it stays pending there until its sigwait takes it.
    pthread_kill(thread_.native_handle(), SIGTERM);
    thread_.join();
}

}  // namespace vorex::cli
