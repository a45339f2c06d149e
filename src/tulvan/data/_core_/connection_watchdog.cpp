// One thread, shared by every request of the process, that aborts a connection
// when its deadline passes. Some reads never return to be timed: TLS handles a
// key update inside the read that meets it, and goes on to the next record for
// as long as records keep coming. Aborting the socket from here makes the read
// in progress fail at once. No Python here: the thread never takes the GIL.

#include "_core_.hpp"
#include "watch_schedule.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace tulvan::data_core {

namespace {

using Watched = WatchSchedule::Watched;

// Made at its first use and never destroyed: its thread may still wait when the
// process exits, after static objects are gone.
class Watchdog {
public:
    static Watchdog &instance() {
        static Watchdog *const watchdog = new Watchdog();
        return *watchdog;
    }

    std::uint64_t watch(int descriptor, Clock::time_point deadline, std::atomic<bool> &aborted) {
        const int duplicate = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
        if (duplicate < 0) throw std::system_error(errno, std::generic_category(), "watching a connection");
        std::lock_guard lock(mutex_);
        start_after_fork();
        if (!running_) {
            try {
                start_thread();
            } catch (...) {
                close(duplicate);
                throw;
            }
        }
        const std::uint64_t id = ++last_id_;
        if (schedule_.add(id, Watched{duplicate, deadline, &aborted})) wake_->notify_one();
        return id;
    }

    void release(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        start_after_fork();
        if (auto removed = schedule_.remove(id)) close(removed->descriptor);
    }

private:
    Watchdog() : wake_(std::make_unique<std::condition_variable>()) {
        pthread_atfork(
            [] { instance().mutex_.lock(); }, [] { instance().mutex_.unlock(); }, [] { instance().forked_child(); });
    }

    void start_thread() {
        // the thread takes no signal: the host's handlers run on the threads it knows
        sigset_t all, previous;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &previous);
        try {
            std::thread([this, wake = wake_.get()] { run(*wake); }).detach();
        } catch (...) {
            pthread_sigmask(SIG_SETMASK, &previous, nullptr);
            throw;
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        running_ = true;
    }

    void run(std::condition_variable &wake) {
        std::unique_lock lock(mutex_);
        for (;;) {
            const Clock::time_point next = schedule_.turn(Clock::now(), abort_connection);
            if (next == Clock::time_point::max()) {
                wake.wait(lock);
            } else {
                wake.wait_until(lock, next);
            }
        }
    }

    // The read in progress sees the flag set before it can fail. shutdown() sends the service our end
    // of the stream; disconnecting then drops what the kernel has queued for us unread (a flood of
    // records would otherwise still be read), and later reads fail at once. The descriptor stays open.
    static void abort_connection(const Watched &watched) {
        watched.aborted->store(true);
        shutdown(watched.descriptor, SHUT_RDWR);
        sockaddr unspecified{};
        unspecified.sa_family = AF_UNSPEC;
        connect(watched.descriptor, &unspecified, sizeof unspecified);
    }

    // In a child made by fork(), the only thread is the one that forked: the watchdog's thread is gone,
    // and the connections watched are the parent's. Their duplicates are closed here; the rest (a new
    // condition, as the old one may count a waiter that no longer exists) at the child's first watch.
    void forked_child() {
        schedule_.clear([](const Watched &watched) { close(watched.descriptor); });
        running_ = false;
        forked_ = true;
        mutex_.unlock();
    }

    void start_after_fork() {
        if (!forked_) return;
        (void)wake_.release();  // left as it is: destroying it could wait for the waiter that is gone
        wake_ = std::make_unique<std::condition_variable>();
        forked_ = false;
    }

    std::mutex mutex_;
    std::unique_ptr<std::condition_variable> wake_;
    WatchSchedule schedule_;
    std::uint64_t last_id_ = 0;
    bool running_ = false;
    bool forked_ = false;
};

}  // namespace

ConnectionWatch::ConnectionWatch(int descriptor, Clock::time_point deadline, std::atomic<bool> &aborted)
    : id_(Watchdog::instance().watch(descriptor, deadline, aborted)) {}

ConnectionWatch &ConnectionWatch::operator=(ConnectionWatch &&other) noexcept {
    if (this != &other) {
        release();
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void ConnectionWatch::release() noexcept {
    if (id_ != 0) Watchdog::instance().release(std::exchange(id_, 0));
}

}  // namespace tulvan::data_core
