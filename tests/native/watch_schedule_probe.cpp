// watch_schedule_probe: a test-only module that hands the tests the connection
// watchdog's schedule with a clock they drive, so that when the watchdog wakes,
// and which connections it aborts, is tested without a thread or a socket.

#include "tulvan/data/_core_/watch_schedule.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/vector.h>

#include <vector>

namespace nb = nanobind;
using tulvan::data_core::WatchSchedule;

namespace {

// The times are seconds from the clock's origin.
WatchSchedule::Clock::time_point at(double seconds) {
    return WatchSchedule::Clock::time_point(
        std::chrono::duration_cast<WatchSchedule::Clock::duration>(std::chrono::duration<double>(seconds)));
}

// A schedule whose watches are known by their ids: the descriptor field holds the id.
class Schedule {
public:
    // Whether the watchdog must wake for the new watch.
    bool add(int id, double deadline) { return schedule_.add(id, {id, at(deadline), &aborted_}); }
    bool remove(int id) { return schedule_.remove(id).has_value(); }
    // The ids aborted at `now`, and until when the watchdog then waits (None: until a watch wakes it).
    std::pair<std::vector<int>, std::optional<double>> turn(double now) {
        std::vector<int> aborted;
        const auto next = schedule_.turn(
            at(now), [&](const WatchSchedule::Watched &watched) { aborted.push_back(watched.descriptor); });
        if (next == WatchSchedule::Clock::time_point::max()) return {aborted, std::nullopt};
        return {aborted, std::chrono::duration<double>(next.time_since_epoch()).count()};
    }

private:
    WatchSchedule schedule_;
    std::atomic<bool> aborted_{false};
};

}  // namespace

NB_MODULE(watch_schedule_probe, m) {
    nb::class_<Schedule>(m, "Schedule")
        .def(nb::init<>())
        .def("add", &Schedule::add)
        .def("remove", &Schedule::remove)
        .def("turn", &Schedule::turn);
}
