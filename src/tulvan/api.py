"""Credentials of the market-data service.

The pair comes from the environment variables TULVAN_API_ID and TULVAN_API_KEY,
read at every request, unless `set_api` put a pair in memory for this process.
The key is never shown: its repr is masked, and no error text carries it.
"""

import os

__all__ = ["get_api", "set_api", "clear_api"]

ID_VARIABLE = "TULVAN_API_ID"
KEY_VARIABLE = "TULVAN_API_KEY"


class ApiKey(str):
    """The api key: a str that sends as itself but never shows in a repr."""

    __slots__ = ()

    def __repr__(self) -> str:
        return "ApiKey('***')"


_memory: tuple[str, ApiKey] | None = None


def set_api(api_id: str, api_key: str) -> None:
    """Use this credential pair for this process instead of the environment."""
    if not isinstance(api_id, str) or not isinstance(api_key, str) or not api_id or not api_key:
        raise ValueError("set_api needs the api id and the api key as non-empty strings")
    global _memory
    _memory = (api_id, ApiKey(api_key))


def clear_api() -> None:
    """Go back to the credentials of the environment."""
    global _memory
    _memory = None


def get_api() -> tuple[str, ApiKey]:
    """The credential pair (api id, api key) sent with every request."""
    if _memory is not None:
        return _memory
    api_id = os.environ.get(ID_VARIABLE, "")
    api_key = os.environ.get(KEY_VARIABLE, "")
    missing = [name for name, value in ((ID_VARIABLE, api_id), (KEY_VARIABLE, api_key)) if not value]
    if missing:
        raise RuntimeError(
            "market-data service credentials are missing: set the environment variable"
            f"{'s' if len(missing) > 1 else ''} {' and '.join(missing)}, or call tulvan.api.set_api(id, key)"
        )
    return api_id, ApiKey(api_key)
