"""Each request keeps its own deadlines, whatever runs beside it.

The connection watchdog wakes for every new deadline (its schedule driven by a clock of the test's, through
tests/native/watch_schedule_probe.cpp, and the sequence that once went unwatched, against the local service)."""

import threading
import time

import pytest
import requests

from native_probes import load_probe
from tulvan.data import _core_, call_api

HIST = "/stock/m001/hist_info"
WEEK = {"jcode": "005930", "sdate": "20230102", "edate": "20230106"}

watch_schedule_probe = load_probe("watch_schedule_probe")


def add(watch, deadline, wakes):
    return ("add", (watch, deadline), wakes)


def turn(now, aborted, waits_until):
    return ("turn", (now,), (aborted, waits_until))


def remove(watch, was_there=True):
    return ("remove", (watch,), was_there)


@pytest.mark.parametrize(
    "steps",
    [
        pytest.param([add(1, 2.0, True), turn(0.0, [], 2.0), turn(2.0, [1], None),
                      # 1 is aborted, its call still unwinding: a new watch is the only live one
                      add(2, 4.0, True), add(3, 4.5, False), turn(4.0, [2], 4.5), remove(1),
                      turn(4.5, [3], None)],
                     id="beside-an-aborted-watch"),
        pytest.param([add(1, 5.0, True), turn(0.0, [], 5.0), add(2, 1.0, True), add(3, 7.0, False),
                      turn(1.0, [2], 5.0), turn(5.0, [1], 7.0)],
                     id="earlier-than-the-wait"),
        pytest.param([add(1, 2.0, True), turn(0.0, [], 2.0), remove(1), turn(2.0, [], None), remove(1, False),
                      add(2, 9.0, True)],
                     id="released-before-its-deadline"),
        pytest.param([add(1, 1.0, True), add(2, 1.0, False), turn(1.5, [1, 2], None), turn(3.0, [], None)],
                     id="aborted-once"),
    ],
)
def test_the_watchdog_wakes_for_a_deadline_before_the_one_it_waits_for(steps):
    schedule = watch_schedule_probe.Schedule()
    for number, (step, args, expected) in enumerate(steps):
        assert getattr(schedule, step)(*args) == expected, (number, step, args)


def test_calls_made_while_an_aborted_call_unwinds_end_at_their_limits(service, monkeypatch):
    # Each call's error path is slowed (a slow Session.close, as a slow log handler or a busy process gives): B
    # starts while the watchdog still holds A's aborted watch, and C while it holds B's. One flood at a time: two
    # would share the service's interpreter, and each come too slowly to hold a read past the socket's own timeout.
    read_limit, unwinding = 0.4, 0.3
    monkeypatch.setattr(_core_, "API_TIMEOUT", (2.0, read_limit))
    plain_close = requests.Session.close
    closing = threading.Event()

    def slow_close(session):
        closing.set()
        time.sleep(unwinding)
        plain_close(session)

    monkeypatch.setattr(requests.Session, "close", slow_close)
    ended = {}

    def timed_out_call(name):
        started = time.monotonic()
        with pytest.raises(requests.exceptions.ReadTimeout):
            call_api(HIST, WEEK)
        ended[name] = time.monotonic() - started

    for repeat in range(3):  # a race in the watchdog's waking: repeated
        service.fail("key_update_flood", path=HIST, times=3)
        calls = []
        for name in (f"A{repeat}", f"B{repeat}", f"C{repeat}"):
            closing.clear()
            calls.append(threading.Thread(target=timed_out_call, args=(name,), daemon=True))
            calls[-1].start()
            assert closing.wait(timeout=read_limit + 5), f"{name} was not aborted at its deadline"
        for call in calls:
            call.join(timeout=5)
    assert len(ended) == 9
    for name, seconds in ended.items():
        assert read_limit <= seconds < read_limit + unwinding + 0.5, (name, seconds)
    assert service.wait_idle(timeout=2.0)
