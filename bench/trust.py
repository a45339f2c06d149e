"""The trust stores the data benchmarks call the local service by."""

from pathlib import Path

import certifi

LOCAL, USER = "local CA", "certifi + local CA"


def trust_stores(service_ca: str, folder: str) -> dict[str, str]:
    """Bundle paths by name: the service's CA alone, as the tests trust it, and certifi's bundle with that CA added,
    as a user without a bundle variable trusts the service (requests' default bundle, and the service's CA). The
    user's is written into `folder`."""
    user = Path(folder) / "certifi-and-local-ca.pem"
    user.write_bytes(Path(certifi.where()).read_bytes() + Path(service_ca).read_bytes())
    return {LOCAL: service_ca, USER: str(user)}
