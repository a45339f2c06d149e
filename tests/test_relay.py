"""The delaying relay the benchmarks put in front of the local service."""

import os
import time

import pytest
import requests

from devtools.relay import Relay

TICKS = ("/stock/m001/tick_info", {"jcode": "005930", "dcnt": "1000", "order": "ASC"})


def post(host, service, path, form):
    credentials = {"cust_id": os.environ["TULVAN_API_ID"], "auth_key": os.environ["TULVAN_API_KEY"]}
    return requests.post(f"https://{host}{path}", data={**credentials, **form}, verify=service.ca_file, timeout=30)


@pytest.mark.parametrize("round_trip", [0.0, 0.05])
def test_a_request_takes_three_round_trips_on_a_connection_of_its_own(service, round_trip):
    direct = post(service.host, service, *TICKS)
    with Relay(service.port, round_trip) as relay:
        start = time.perf_counter()
        relayed = [post(relay.host, service, *TICKS) for _ in range(2)]
        each = (time.perf_counter() - start) / 2
    # TCP's handshake, TLS's, then the request; a reply of a few hundred kilobytes is not slowed further
    assert 3 * round_trip <= each < 3 * round_trip + 1.0
    assert relay.connections == 2
    assert all(reply.content == direct.content for reply in relayed)


def test_the_round_trip_can_change_while_it_runs(service):
    with Relay(service.port) as relay:
        post(relay.host, service, *TICKS)
        relay.round_trip = 0.1
        start = time.perf_counter()
        post(relay.host, service, *TICKS)
        assert time.perf_counter() - start >= 0.3
