"""Run the local market-data service until SIGINT or SIGTERM.

Prints the four settings a client needs as shell lines ready to paste, then
serves quietly.
"""

import argparse
import shlex
import signal
import sys
import threading

from .server import MarketService


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(prog="python -m devtools.market_service")
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0: any free port)")
    parser.add_argument("--api-id", default="test-id")
    parser.add_argument("--api-key", default="test-key")
    args = parser.parse_args(argv)

    stop = threading.Event()
    for sig in (signal.SIGINT, signal.SIGTERM):
        signal.signal(sig, lambda *_: stop.set())
    service = MarketService(api_id=args.api_id, api_key=args.api_key, port=args.port).start()
    try:
        settings = {
            "TULVAN_API_HOST": service.host,
            "REQUESTS_CA_BUNDLE": str(service.ca_file),
            "TULVAN_API_ID": args.api_id,
            "TULVAN_API_KEY": args.api_key,
        }
        print("# The local market-data service is up. In the shell that runs Python, paste:", flush=True)
        for name, value in settings.items():
            print(f"export {name}={shlex.quote(value)}", flush=True)
        print("# (it serves until Ctrl-C)", flush=True)
        while not stop.wait(0.2):
            pass
    finally:
        service.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
