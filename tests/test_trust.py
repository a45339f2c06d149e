"""What a request trusts: what requests would trust for it, on every requests the package allows, loaded once
per bundle, over real HTTPS to the local market-data service."""

import json
import os
import re
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import tomllib
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import certifi
import pytest
import requests
import trustme
from packaging.version import Version

from tulvan.data import _core_, call_api

REPO = Path(__file__).resolve().parents[1]
HIST = "/stock/m001/hist_info"
WEEK = {"jcode": "005930", "sdate": "20230102", "edate": "20230106"}
BUNDLE_VARIABLES = ("REQUESTS_CA_BUNDLE", "CURL_CA_BUNDLE")


def answers() -> bool:
    """Whether a call reaches the service (its table), or its certificate is refused (requests' SSLError)."""
    try:
        return len(call_api(HIST, WEEK)) == 5
    except requests.exceptions.SSLError:
        return False


@pytest.fixture
def other_ca(tmp_path) -> Path:
    """A bundle of a certificate authority that did not sign the service's certificate."""
    path = tmp_path / "other-ca.pem"
    trustme.CA().cert_pem.write_to_path(str(path))
    return path


@pytest.fixture
def loads(monkeypatch) -> list:
    """The bundles loaded into a TLS context, in order: the package's and urllib3's loads alike."""
    loaded = []
    load = ssl.SSLContext.load_verify_locations

    def counted(self, cafile=None, capath=None, cadata=None):
        loaded.append(cafile or capath)
        return load(self, cafile, capath, cadata)

    monkeypatch.setattr(ssl.SSLContext, "load_verify_locations", counted)
    return loaded


# ---------------------------------------------------------------- every requests the package allows

def requests_floor() -> str:
    """The lowest requests pyproject.toml allows."""
    (requirement,) = [dep for dep in tomllib.loads((REPO / "pyproject.toml").read_text())["project"]["dependencies"]
                      if re.match(r"requests\b", dep)]
    return re.search(r">=\s*([\d.]+)", requirement).group(1)


# 2.32.3 and 2.32.4 hand the pool a context of their own with certifi's bundle and name no bundle file, where
# the others name it for urllib3 to load into each connection's context
HANDING_THEIR_OWN_CONTEXT = ("2.32.3", "2.32.4")
# the lowest allowed, those two, and the one installed: the newest allowed when the environment was made (make
# installs it from PyPI)
VERSIONS = sorted({requests_floor(), *(v for v in HANDING_THEIR_OWN_CONTEXT if Version(v) >= Version(requests_floor())),
                   requests.__version__}, key=Version)
WHEELS = REPO / "build" / "requests-wheels"


def requests_wheel(version: str) -> Path | None:
    """requests `version` as its wheel, importable as it is (pure Python), fetched from PyPI once and kept under
    build/; None for the installed one. A version that cannot be fetched fails the test that needs it."""
    if version == requests.__version__:
        return None
    wheel = WHEELS / f"requests-{version}-py3-none-any.whl"
    if not wheel.exists():
        WHEELS.mkdir(parents=True, exist_ok=True)
        with tempfile.TemporaryDirectory(dir=WHEELS) as fetching:
            fetched = subprocess.run(
                [sys.executable, "-m", "pip", "download", "--disable-pip-version-check", "--no-deps",
                 "--only-binary=:all:", "--dest", fetching, f"requests=={version}"],
                capture_output=True, text=True)
            got = Path(fetching) / wheel.name
            if fetched.returncode != 0 or not got.exists():
                pytest.fail(f"requests {version} could not be fetched from PyPI:\n{fetched.stdout}{fetched.stderr}")
            os.replace(got, wheel)
    return wheel


VERSION_RUN = """
import json, os, sys, time
import requests
from tulvan.data import _core_, call_api

week = {"jcode": "005930", "sdate": "20230102", "edate": "20230106"}
seen = {"version": requests.__version__, "file": requests.__file__}
seen["default trust"] = len(call_api("/stock/m001/hist_info", week))
os.environ["REQUESTS_CA_BUNDLE"] = sys.argv[1]
try:
    call_api("/stock/m001/hist_info", week)
    seen["another CA"] = "answered"
except requests.exceptions.SSLError:
    seen["another CA"] = "refused"
del os.environ["REQUESTS_CA_BUNDLE"]
_core_.API_TIMEOUT = (2.0, 0.4)
started = time.monotonic()
try:
    call_api("/stock/m001/code_info")
    seen["trickled answer"] = "answered"
except requests.exceptions.ReadTimeout:
    seen["trickled answer"] = time.monotonic() - started
print(json.dumps(seen))
"""


@pytest.fixture
def default_bundle(tmp_path, service) -> Path:
    """A folder that, first on the path, makes requests' default bundle certifi's own with the local service's CA
    added: as a user's default trusts the service, with no bundle variable set."""
    bundle = tmp_path / "default-bundle.pem"
    bundle.write_bytes(Path(certifi.where()).read_bytes() + Path(service.ca_file).read_bytes())
    package = tmp_path / "default" / "certifi"
    package.mkdir(parents=True)
    (package / "__init__.py").write_text(f"def where():\n    return {str(bundle)!r}\n")
    return package.parent


@pytest.mark.parametrize("version", VERSIONS)
def test_every_allowed_requests_trusts_its_default_and_bounds_the_answer(service, default_bundle, other_ca, version):
    wheel = requests_wheel(version)
    env = {name: value for name, value in os.environ.items() if name not in BUNDLE_VARIABLES}
    env["PYTHONPATH"] = os.pathsep.join([*([str(wheel)] if wheel else []), str(default_bundle)])
    service.fail("trickled_headers", path="/stock/m001/code_info", delay=0.05)
    run = subprocess.run([sys.executable, "-c", VERSION_RUN, str(other_ca)], capture_output=True, text=True, env=env,
                         timeout=120)
    assert run.returncode == 0, run.stderr
    seen = json.loads(run.stdout)
    assert seen["version"] == version and (wheel is None or seen["file"].startswith(str(wheel)))
    # neither bundle variable set: requests' default bundle, which holds the service's CA
    assert seen["default trust"] == 5
    # a bundle variable naming another CA: that CA alone
    assert seen["another CA"] == "refused"
    # the package's own sockets: the read limit bounds the whole answer
    assert seen["trickled answer"] != "answered" and 0.4 <= seen["trickled answer"] < 0.9


# ---------------------------------------------------------------- one context per bundle

def test_calls_with_one_bundle_load_it_once(service, monkeypatch, tmp_path, loads):
    bundle = tmp_path / "bundle.pem"
    shutil.copy(service.ca_file, bundle)
    monkeypatch.setenv("REQUESTS_CA_BUNDLE", str(bundle))
    assert [answers() for _ in range(4)] == [True] * 4
    assert loads == [str(bundle)]
    assert len(service.requests) == 4


def test_a_bundle_changed_in_place_counts_from_the_next_call(service, monkeypatch, tmp_path, other_ca, loads):
    bundle = tmp_path / "bundle.pem"
    monkeypatch.setenv("REQUESTS_CA_BUNDLE", str(bundle))
    other, own = other_ca.read_bytes(), Path(service.ca_file).read_bytes()
    trusted = []
    for content in (other, other + own, other):
        bundle.write_bytes(content)
        trusted.append(answers())
    assert trusted == [False, True, False]
    assert loads == [str(bundle)] * 3
    assert len(service.requests) == 1


@pytest.mark.parametrize("variable", BUNDLE_VARIABLES)
def test_a_bundle_variable_pointed_elsewhere_counts_from_the_next_call(service, monkeypatch, other_ca, variable):
    for name in BUNDLE_VARIABLES:
        monkeypatch.delenv(name, raising=False)
    trusted = []
    for bundle in (other_ca, service.ca_file, other_ca):
        monkeypatch.setenv(variable, str(bundle))
        trusted.append(answers())
    assert trusted == [False, True, False]
    assert len(service.requests) == 1


def test_threads_calling_at_once_each_get_a_whole_context(service, monkeypatch, tmp_path):
    bundle = tmp_path / "bundle.pem"  # no context of it yet: every thread may load it
    shutil.copy(service.ca_file, bundle)
    monkeypatch.setenv("REQUESTS_CA_BUNDLE", str(bundle))
    threads = 8
    start = threading.Barrier(threads)

    def call():
        start.wait()
        return answers()

    with ThreadPoolExecutor(threads) as pool:
        assert list(pool.map(lambda _: call(), range(threads))) == [True] * threads


@pytest.mark.parametrize(
    "content, error, text",
    [
        pytest.param(None, OSError, "Could not find a suitable TLS CA certificate bundle", id="missing"),
        pytest.param("no certificate here\n", requests.exceptions.SSLError, "NO_CERTIFICATE_OR_CRL_FOUND", id="no-certificate"),
    ],
)
def test_a_bundle_requests_refuses_is_refused_as_requests_refuses_it(service, monkeypatch, tmp_path, content, error,
                                                                     text):
    bundle = tmp_path / "bundle.pem"
    if content is not None:
        bundle.write_text(content)
    monkeypatch.setenv("REQUESTS_CA_BUNDLE", str(bundle))
    for send in (lambda: call_api(HIST, WEEK),
                 lambda: requests.post(f"https://{service.host}{HIST}", data=WEEK, timeout=_core_.API_TIMEOUT)):
        with pytest.raises(error, match=text):
            send()
    assert service.requests == []


@pytest.fixture
def misnamed_server(tmp_path):
    """A TLS server on this machine whose certificate, from a trusted CA, names another host; and that CA."""
    ca = trustme.CA()
    bundle = tmp_path / "ca.pem"
    ca.cert_pem.write_to_path(str(bundle))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ca.issue_cert("market.example").configure_cert(context)
    listener = socket.create_server(("127.0.0.1", 0))

    def serve():
        while True:
            try:
                connection, _ = listener.accept()
            except OSError:
                return  # shut down
            with connection:
                try:
                    context.wrap_socket(connection, server_side=True).close()
                except (ssl.SSLError, OSError):
                    pass  # the client refused the certificate

    thread = threading.Thread(target=serve, daemon=True)
    thread.start()
    yield f"127.0.0.1:{listener.getsockname()[1]}", bundle
    listener.shutdown(socket.SHUT_RDWR)  # wakes the accept
    listener.close()
    thread.join(timeout=5)


def test_a_certificate_for_another_host_is_refused_at_every_call(monkeypatch, misnamed_server):
    host, bundle = misnamed_server
    monkeypatch.setattr(_core_, "API_URL", f"https://{host}")
    monkeypatch.setenv("REQUESTS_CA_BUNDLE", str(bundle))
    # the second call through the context the first one loaded
    for _ in range(2):
        with pytest.raises(requests.exceptions.SSLError, match="match"):
            call_api(HIST, WEEK)
