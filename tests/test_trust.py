"""What a request trusts: what requests would trust for it, on every requests the package allows, loaded once
per bundle, over real HTTPS to the local market-data service."""

import gc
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
import weakref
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


def plain_answers(service) -> bool:
    """Whether plain requests, trusting what the environment names, reaches the service at this moment."""
    try:
        requests.post(f"https://{service.host}{HIST}", data=WEEK, timeout=_core_.API_TIMEOUT)
        return True
    except requests.exceptions.SSLError:
        return False


def both_answer(service) -> bool:
    """Whether a call reaches the service, checked to be what plain requests does at the same moment."""
    ours, plain = answers(), plain_answers(service)
    assert ours == plain, f"call_api {'answered' if ours else 'refused'}, plain requests did not"
    return ours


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


@pytest.fixture
def loaded_contexts(monkeypatch) -> list:
    """Weak references to the TLS contexts a bundle file was loaded into: which of them are still held."""
    contexts = []
    load = ssl.SSLContext.load_verify_locations

    def held(self, cafile=None, capath=None, cadata=None):
        if cafile:
            contexts.append(weakref.ref(self))
        return load(self, cafile, capath, cadata)

    monkeypatch.setattr(ssl.SSLContext, "load_verify_locations", held)
    return contexts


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


def rewrite_keeping_stamp(path: Path, content: bytes):
    """Writes `content` over the file in place, keeping its inode, size and modification time, as cp -p, tar x or
    fixed file times leave them (padded with newlines, which a PEM bundle passes over)."""
    before = path.stat()
    padded = content + b"\n" * (before.st_size - len(content))
    assert len(padded) == before.st_size
    with path.open("r+b") as file:
        file.write(padded)
    os.utime(path, ns=(before.st_atime_ns, before.st_mtime_ns))
    after = path.stat()
    assert (after.st_ino, after.st_size, after.st_mtime_ns) == (before.st_ino, before.st_size, before.st_mtime_ns)


def test_a_bundle_rewritten_keeping_its_size_time_and_inode_counts_from_the_next_call(service, monkeypatch, tmp_path,
                                                                                     other_ca):
    bundle = tmp_path / "bundle.pem"
    own = Path(service.ca_file).read_bytes()
    bundle.write_bytes(own + b"\n" * 64)  # room for the other CA's certificate, which may be a little longer
    monkeypatch.setenv("REQUESTS_CA_BUNDLE", str(bundle))
    trusted = []
    for content in (own, other_ca.read_bytes(), own):
        rewrite_keeping_stamp(bundle, content)
        trusted.append(both_answer(service))
    assert trusted == [True, False, True]


def test_a_bundle_rewritten_while_it_loads_is_read_again_at_the_next_call(service, monkeypatch, tmp_path, other_ca):
    bundle = tmp_path / "bundle.pem"
    other, own = other_ca.read_bytes(), Path(service.ca_file).read_bytes()
    bundle.write_bytes(other)
    monkeypatch.setenv("REQUESTS_CA_BUNDLE", str(bundle))
    load = ssl.SSLContext.load_verify_locations

    def rewritten_first(self, cafile=None, capath=None, cadata=None):
        bundle.write_bytes(own)  # after the package read the bundle, before it loads it
        return load(self, cafile, capath, cadata)

    monkeypatch.setattr(ssl.SSLContext, "load_verify_locations", rewritten_first)
    assert answers()  # the bundle as it was loaded
    monkeypatch.setattr(ssl.SSLContext, "load_verify_locations", load)
    bundle.write_bytes(other)  # the bytes the call read first: its context holds others
    assert not both_answer(service)


def subject_hash(certificate: str) -> str:
    """The name OpenSSL looks a certificate authority up by in a hashed folder, as OpenSSL computes it."""
    return subprocess.run(["openssl", "x509", "-hash", "-noout", "-in", certificate], capture_output=True, text=True,
                          check=True).stdout.strip()


@pytest.mark.parametrize("change", ["rewritten", "emptied", "link-target-rewritten"])
def test_a_certificate_folder_is_trusted_as_it_stands_at_each_call(service, monkeypatch, tmp_path, other_ca, change):
    folder = tmp_path / "certs"
    folder.mkdir()
    entry = folder / f"{subject_hash(service.ca_file)}.0"
    held = entry  # the file the entry reads: itself, or the target of its link, outside the folder
    if change == "link-target-rewritten":
        held = tmp_path / "service-ca.pem"
        entry.symlink_to(held)
    own = Path(service.ca_file).read_bytes()
    monkeypatch.setenv("REQUESTS_CA_BUNDLE", str(folder))
    trusted = []
    # the folder's own size, time and inode stay throughout
    for content in (own, b"" if change == "emptied" else other_ca.read_bytes(), own):
        held.write_bytes(content)
        trusted.append(both_answer(service))
    assert trusted == [True, False, True]


KEPT_BUNDLES = 4  # the bundle files whose contexts the package keeps: those used last


def test_only_the_bundles_used_last_are_kept(service, monkeypatch, tmp_path, loads, loaded_contexts):
    bundles = [tmp_path / f"bundle-{number}.pem" for number in range(KEPT_BUNDLES + 1)]
    for bundle in bundles:
        shutil.copy(service.ca_file, bundle)
    # bundle 0 is used again before bundle 4 comes: bundle 1 is then the least recently used, and goes
    used = [0, 1, 2, 3, 0, 4, 0, 2, 3, 4, 1]
    for number in used:
        monkeypatch.setenv("REQUESTS_CA_BUNDLE", str(bundles[number]))
        assert answers()
    assert loads == [str(bundles[number]) for number in (0, 1, 2, 3, 4, 1)]
    # the contexts of the bundles dropped are let go: a process making a bundle per call stays flat
    gc.collect()
    assert sum(context() is not None for context in loaded_contexts) == KEPT_BUNDLES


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
