"""A loopback TCP relay that makes a local service answer as a distant one would.

Put between tulvan and the local market-data service, it holds what is sent
either way for half a round trip, in order and at full speed, so every exchange
of a request costs one round trip as it would over a network. A connection's
first bytes wait one round trip more: that is TCP's own handshake, which the
kernel answers at once on loopback. TLS passes through untouched (the relay
sees bytes only), so the service's certificate for 127.0.0.1 still verifies.
The round trip can be changed while it runs; it counts the connections relayed.

Development tool only (the benchmarks use it); it binds 127.0.0.1 alone.

    python -m devtools.relay UPSTREAM_PORT [--round-trip-ms 20]
"""

import argparse
import collections
import signal
import socket
import sys
import threading
import time

CHUNK = 1 << 16


class Relay:
    def __init__(self, upstream_port: int, round_trip: float = 0.0, *, port: int = 0):
        self.upstream = ("127.0.0.1", upstream_port)
        self.round_trip = round_trip  # seconds; read as each chunk arrives
        self.connections = 0
        self._listener = socket.create_server(("127.0.0.1", port))
        self._listener.settimeout(0.2)
        self._stopping = threading.Event()
        self._thread = threading.Thread(target=self._accept, name="relay", daemon=True)

    @property
    def host(self) -> str:
        return f"127.0.0.1:{self._listener.getsockname()[1]}"

    def start(self) -> "Relay":
        self._thread.start()
        return self

    def stop(self) -> None:
        self._stopping.set()
        self._thread.join(timeout=5)
        self._listener.close()

    def __enter__(self) -> "Relay":
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()

    def _accept(self) -> None:
        while not self._stopping.is_set():
            try:
                client, _ = self._listener.accept()
            except TimeoutError:
                continue
            self.connections += 1
            try:
                upstream = socket.create_connection(self.upstream)
            except OSError:
                client.close()
                continue
            self._relay(client, upstream)

    def _relay(self, client: socket.socket, upstream: socket.socket) -> None:
        for sock in (client, upstream):
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        # both sockets close once both directions have ended
        done = threading.Barrier(2, action=lambda: (client.close(), upstream.close()))
        _Pipe(self, client, upstream, handshake=True, done=done)
        _Pipe(self, upstream, client, handshake=False, done=done)


class _Pipe:
    """One direction of a connection: a reader stamps each chunk with when it is due, a writer sends it then."""

    def __init__(self, relay: Relay, source: socket.socket, target: socket.socket, *, handshake: bool,
                 done: threading.Barrier):
        self.relay, self.source, self.target, self.done = relay, source, target, done
        self.extra = relay.round_trip if handshake else 0.0  # the first chunk's wait for the TCP handshake
        self.chunks = collections.deque()
        self.ready = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        threading.Thread(target=self._write, daemon=True).start()

    def _read(self) -> None:
        while True:
            try:
                data = self.source.recv(CHUNK)
            except OSError:
                data = b""
            due = time.monotonic() + self.relay.round_trip / 2 + self.extra
            self.extra = 0.0
            with self.ready:
                self.chunks.append((due, data))
                self.ready.notify()
            if not data:
                return

    def _write(self) -> None:
        try:
            while True:
                with self.ready:
                    self.ready.wait_for(lambda: self.chunks)
                    due, data = self.chunks.popleft()
                wait = due - time.monotonic()
                if wait > 0:
                    time.sleep(wait)
                if not data:
                    self.target.shutdown(socket.SHUT_WR)
                    return
                self.target.sendall(data)
        except OSError:
            pass
        finally:
            self.done.wait()


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(prog="python -m devtools.relay")
    parser.add_argument("upstream_port", type=int, help="the local service's port on 127.0.0.1")
    parser.add_argument("--round-trip-ms", type=float, default=20.0)
    parser.add_argument("--port", type=int, default=0, help="port to listen on (0: any free port)")
    args = parser.parse_args(argv)

    stop = threading.Event()
    for sig in (signal.SIGINT, signal.SIGTERM):
        signal.signal(sig, lambda *_: stop.set())
    with Relay(args.upstream_port, args.round_trip_ms / 1000, port=args.port) as relay:
        print(f"export TULVAN_API_HOST={relay.host}  # {args.round_trip_ms:g} ms a round trip", flush=True)
        while not stop.wait(0.2):
            pass
    print(f"# {relay.connections} connections relayed", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
