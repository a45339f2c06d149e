"""Each request keeps its own deadlines, whatever runs beside it.

The connection watchdog wakes for every new deadline (its schedule driven by a clock of the test's, through
tests/native/watch_schedule_probe.cpp, and the sequence that once went unwatched, against the local service);
requests interleaved on one thread, by greenlets or by a monkey-patched gevent pool, keep theirs apart; and a
process out of descriptors fails a call with requests' own error."""

import functools
import json
import operator
import os
import ssl
import subprocess
import sys
import threading
import time

import greenlet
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


@pytest.fixture
def interleaved(monkeypatch):
    """Runs functions in greenlets of this thread, each switching to the next at every TLS handshake and read: so
    their requests overlap on one thread, each running on while the others are halfway through theirs."""
    main = greenlet.getcurrent()
    workers = []

    def switching(method):
        def switch_first(self, *args):
            if greenlet.getcurrent() in workers:  # the service's threads read through the same class
                main.switch()
            return method(self, *args)
        return switch_first

    for name in ("do_handshake", "read"):
        monkeypatch.setattr(ssl.SSLSocket, name, switching(getattr(ssl.SSLSocket, name)))

    def run(functions):
        workers[:] = [greenlet.greenlet(function) for function in functions]
        outcomes = {}
        while len(outcomes) < len(workers):
            for number, worker in enumerate(workers):
                if not worker.dead:
                    outcome = worker.switch()
                    if worker.dead:
                        outcomes[number] = outcome
        return [outcomes[number] for number in range(len(workers))]

    return run


def nested(depth, function):
    """`function`, called `depth` calls of C down: each greenlet's request lies elsewhere on the stack they share."""
    for _ in range(depth):
        function = functools.partial(operator.call, function)
    return function()


def test_requests_interleaved_by_greenlets_keep_their_own_deadlines(service, monkeypatch, interleaved):
    monkeypatch.setattr(_core_, "API_TIMEOUT", (10.0, 30.0))
    codes = ["005930", "000660", "105560"]
    for _ in range(5):
        calls = [functools.partial(call_api, HIST, {**WEEK, "jcode": code}) for code in codes]
        tables = interleaved([functools.partial(nested, 40 * number, call) for number, call in enumerate(calls)])
        assert [set(table["F16013"]) for table in tables] == [{code} for code in codes]


GEVENT_POOL = """
from gevent import monkey
monkey.patch_all()

import json, sys, time
import gevent, gevent.pool, requests
from tulvan.data import _core_

cases = json.loads(sys.argv[1])

def call(case):
    path, read_limit = case
    form = {"cust_id": "test-id", "auth_key": "test-key", "jcode": "005930", "sdate": "20230102", "edate": "20230106"}
    started = time.monotonic()
    try:
        outcome = len(_core_.post(_core_.API_URL + path, data=form, timeout=(10.0, read_limit)).json()["results"])
    except requests.exceptions.ReadTimeout:
        outcome = "ReadTimeout"
    return [path, read_limit, outcome, time.monotonic() - started]

pool = gevent.pool.Pool(20)
half = len(cases) // 2
spawned = [pool.spawn(call, case) for case in cases[:half]]
mapped = pool.map(call, cases[half:])
gevent.joinall(spawned, raise_error=True)
print(json.dumps([greenlet.value for greenlet in spawned] + mapped))
"""
FLOOD, SLOW = "/stock/m001/mass_hist_info", "/stock/m001/short_hist_info"


def test_a_monkey_patched_gevent_pool_answers_or_times_out_each_call_at_its_limit(service):
    # every twentieth call meets a KeyUpdate flood and every tenth besides a slow answer, each at a limit of its own;
    # the others answer within theirs. The whole process is gevent's once patched: a process of its own.
    def limit(number):
        return 0.5 + 0.25 * (number % 3)

    cases = [[FLOOD, limit(number)] if number % 20 == 0 else [SLOW, limit(number)] if number % 10 == 5 else [HIST, 30.0]
             for number in range(200)]
    service.fail("key_update_flood", path=FLOOD, times=10)
    service.fail("slow", path=SLOW, times=20, delay=5.0)
    run = subprocess.run([sys.executable, "-c", GEVENT_POOL, json.dumps(cases)], capture_output=True, text=True,
                         timeout=120, env={**os.environ})
    assert run.returncode == 0, run.stderr[-3000:]
    outcomes = json.loads(run.stdout)
    assert sorted(map(tuple, cases)) == sorted((path, limit) for path, limit, _, _ in outcomes)
    for path, read_limit, outcome, seconds in outcomes:
        if path == HIST:
            assert outcome == 5
        else:
            # a flood holds the one thread until its own deadline: the others' waits end behind it
            assert outcome == "ReadTimeout" and read_limit <= seconds < read_limit + 2.5, (path, read_limit, seconds)
    assert service.wait_idle(timeout=5.0)


ONE_DESCRIPTOR_SHORT = """
import errno, json, resource, requests
from tulvan.data import call_api

WEEK = {"jcode": "005930", "sdate": "20230102", "edate": "20230106"}
call_api("/stock/m001/hist_info", WEEK)  # whatever a first call loads and keeps
_, hard = resource.getrlimit(resource.RLIMIT_NOFILE)

def call_with(limit):
    resource.setrlimit(resource.RLIMIT_NOFILE, (limit, hard))
    try:
        call_api("/stock/m001/hist_info", WEEK)
        return None
    except Exception as error:
        return error
    finally:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

# the lowest limit a call needs, then one descriptor short of it
needed = next(limit for limit in range(3, 4096) if call_with(limit) is None)
error = call_with(needed - 1)
causes = []
cause = error
while cause is not None:
    causes.append(cause)
    cause = cause.__cause__ or cause.__context__
print(json.dumps([type(error).__module__ + "." + type(error).__qualname__,
                  isinstance(error, requests.exceptions.ConnectionError),
                  [getattr(cause, "errno", None) == errno.EMFILE for cause in causes]]))
"""


def test_a_call_one_descriptor_short_fails_with_requests_connection_error(service):
    run = subprocess.run([sys.executable, "-c", ONE_DESCRIPTOR_SHORT], capture_output=True, text=True, timeout=120,
                         env={**os.environ})
    assert run.returncode == 0, run.stderr[-3000:]
    error_type, is_connection_error, emfile_causes = json.loads(run.stdout)
    assert is_connection_error, error_type
    assert any(emfile_causes), "the cause is lost"
