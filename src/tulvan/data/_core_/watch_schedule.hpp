// When the connection watchdog acts: the connections watched, each with its
// deadline, and the deadline the watchdog waits for. No clock, no thread and no
// Python: the watchdog hands it the time, and so can a test (tests/native/).
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>

namespace tulvan::data_core {

class WatchSchedule {
public:
    using Clock = std::chrono::steady_clock;

    struct Watched {
        // a duplicate of the connection's descriptor, so that the watchdog never acts on a descriptor number
        // the connection has closed (and the process may have reused): it refers to the same socket
        int descriptor;
        Clock::time_point deadline;
        std::atomic<bool> *aborted;
        // aborted, its release still to come: it no longer decides when the watchdog wakes
        bool done = false;
    };

    // Adds a watch. True when the watchdog must wake for it: its deadline comes
    // before the one the watchdog waits for, which it then waits for at the
    // latest. A later one is met when the watchdog wakes for that.
    bool add(std::uint64_t id, Watched watched) {
        const bool wake = watched.deadline < waiting_until_;
        if (wake) waiting_until_ = watched.deadline;
        watched_.emplace(id, watched);
        return wake;
    }

    // The watch ends: its entry (its descriptor is the caller's to close), if it was there.
    std::optional<Watched> remove(std::uint64_t id) {
        auto found = watched_.find(id);
        if (found == watched_.end()) return std::nullopt;
        Watched removed = found->second;
        watched_.erase(found);
        return removed;
    }

    // The watchdog's turn at `now`: each live watch past its deadline is done
    // and handed to `abort`. Returns the earliest deadline still live, which the
    // watchdog waits until; the clock's last point when none is (it waits until
    // a watch wakes it).
    template <typename Abort>
    Clock::time_point turn(Clock::time_point now, Abort &&abort) {
        Clock::time_point next = Clock::time_point::max();
        for (auto &[id, watched] : watched_) {
            if (watched.done) continue;
            if (watched.deadline <= now) {
                watched.done = true;
                abort(watched);
            } else {
                next = std::min(next, watched.deadline);
            }
        }
        waiting_until_ = next;
        return next;
    }

    // Every entry ends, each handed to `close`; the watchdog waits for nothing.
    template <typename Close>
    void clear(Close &&close) {
        for (auto &[id, watched] : watched_) close(watched);
        watched_.clear();
        waiting_until_ = Clock::time_point::max();
    }

private:
    std::map<std::uint64_t, Watched> watched_;
    Clock::time_point waiting_until_ = Clock::time_point::max();
};

}  // namespace tulvan::data_core
