// The stop signals of the servers: SIGTERM and SIGINT blocked in every thread and taken by one
// waiting thread with sigwait, so that no handler runs inside a library; SIGPIPE ignored, so that a
// client gone mid-answer is an error return, not a kill. Process-wide by nature: only the servers'
// entry functions use it.
#pragma once
#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace vorex::cli {

// Blocks SIGTERM and SIGINT in this thread and every thread started after, ignores SIGPIPE;
// returns the set blocked.
sigset_t block_stop_signals();

// A thread that waits for a signal of the set and then calls on_stop once. Destroyed before any
// signal came, it wakes that thread and joins it without calling on_stop.
class StopWatcher {
public:
    StopWatcher(const sigset_t& set, std::function<void()> on_stop);
    ~StopWatcher();
    StopWatcher(const StopWatcher&) = delete;
    StopWatcher& operator=(const StopWatcher&) = delete;

private:
    std::atomic<bool> leaving_{false};  // set by the destructor before it wakes the thread
    std::thread thread_;
};

}  // namespace vorex::cli
