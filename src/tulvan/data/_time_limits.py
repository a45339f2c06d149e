"""The time limits of a service request, read from the environment when tulvan is imported.

`tulvan.data` imports this module before anything else of the package, so a limit refused is the
ValueError naming its variable, raised by `import tulvan` itself (not an ImportError around it), and
nothing of the package stays loaded: the import can be tried again once the setting is mended. The
service-request module takes `API_TIMEOUT` from here.
"""

import os
import threading

__all__ = ["API_TIMEOUT"]


def seconds_setting(name: str, default: float) -> float:
    """Seconds, as Python's float() reads the variable's text; unset or empty gives the default. A value that is
    not a positive number, or that no wait can take (past threading.TIMEOUT_MAX, where the host's waits and the
    request's deadlines overflow), is refused."""
    text = os.environ.get(name, "")
    if not text:
        return default
    try:
        seconds = float(text)
    except ValueError:
        seconds = float("nan")
    if not seconds > 0:
        raise ValueError(f"{name} must be a positive number of seconds, got '{text}'")
    if not seconds <= threading.TIMEOUT_MAX:
        raise ValueError(f"{name} must be a number of seconds no larger than {threading.TIMEOUT_MAX:.0f}, got '{text}'")
    return seconds


# seconds: (to connect, TCP and the TLS handshake together; for the whole answer)
API_TIMEOUT = (seconds_setting("TULVAN_CONNECT_TIMEOUT", 10.0), seconds_setting("TULVAN_READ_TIMEOUT", 60.0))
