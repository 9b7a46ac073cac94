"""Runs the emulated controller `cvemu` for a test (python3 standard library only).

    with Emulator("127.0.0.30", enclosure(password="secret"), build_dir) as emu:
        ... run cvupgrade against emu.address with -cacert emu.ca_file ...

The scenario is a dict in the format of docs/emulator.md; enclosure() makes the
usual one. Entering the context starts cvemu and waits for its ready line;
leaving it stops cvemu with SIGTERM.
"""
import json
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import time

READY_TIMEOUT_S = 20.0
STOP_TIMEOUT_S = 10.0
PASSWORD = "s3cret"
_PIN_LINE = re.compile(r"(?m)^cvemu: certificate pin (sha256//[A-Za-z0-9+/]{43}=)$")
_RUN_CA_LINE = re.compile(r"(?m)^cvemu: CA of this run \(for cvupgrade -cacert\): (\S+)$")


def enclosure(active="3.50", standby="3.50", password=PASSWORD, fields=None, **extra):
    """A scenario of an Active controller in bay 1 at version active and a Standby in bay 2
    at version standby (none when standby is None), one account "admin" with password.
    fields: {bay: {key: value}} more keys of a controller object; extra: more keys of
    the scenario (docs/emulator.md)."""
    controllers = [{"bay": 1, "role": "ACTIVE", "fwVersion": active}]
    if standby is not None:
        controllers.append({"bay": 2, "role": "STANDBY", "fwVersion": standby})
    for controller in controllers:
        controller.update((fields or {}).get(controller["bay"], {}))
    scenario = {"user": "admin", "password": password, "controllers": controllers}
    scenario.update(extra)
    return scenario


def certificate_options(build_dir):
    """The cvemu options that serve the build tree's test certificate (cvemu names none by itself)."""
    certs = os.path.join(build_dir, "certs")
    return ["--cert", os.path.join(certs, "server.pem"), "--key", os.path.join(certs, "server-key.pem")]


class EmulatorError(RuntimeError):
    pass


class Emulator:
    """certificate=False lets cvemu make a certificate and CA of its own for the run
    (run_ca_file() names that CA) in place of the build tree's."""

    def __init__(self, address, scenario, build_dir, record_dir=None, certificate=True):
        self.address = address
        self.scenario = scenario
        self.build_dir = os.path.abspath(build_dir)
        self.record_dir = record_dir
        self.binary = os.path.join(self.build_dir, "sim", "cvemu")
        self.ca_file = os.path.join(self.build_dir, "certs", "ca.pem")
        self.certificate = certificate
        self._work = None
        self._process = None
        self._stderr = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def start(self):
        self._work = tempfile.mkdtemp(prefix="cvemu-")
        scenario_path = os.path.join(self._work, "scenario.json")
        with open(scenario_path, "w", encoding="utf-8") as f:
            json.dump(self.scenario, f)
        # cvemu stops when its standard input ends, so it never outlives a
        # test that dies without leaving the context.
        args = [self.binary, "--address", self.address, "--scenario", scenario_path, "--watch-stdin"]
        if self.certificate:
            args += certificate_options(self.build_dir)
        if self.record_dir is not None:
            args += ["--record", self.record_dir]
        self._stderr = open(os.path.join(self._work, "stderr.log"), "wb")
        self._process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         stderr=self._stderr)
        try:
            self._wait_ready()
        except EmulatorError:
            self.stop()
            raise

    def _wait_ready(self):
        # The ready line is all cvemu writes on standard output.
        expected = ("cvemu ready %s\n" % self.address).encode()
        deadline = time.monotonic() + READY_TIMEOUT_S
        line = b""
        while time.monotonic() < deadline and len(line) < len(expected):
            ready, _, _ = select.select([self._process.stdout], [], [], 0.1)
            if ready:
                chunk = os.read(self._process.stdout.fileno(), 4096)
                if not chunk:
                    break
                line += chunk
            elif self._process.poll() is not None:
                break
        if line == expected:
            return
        try:
            status = self._process.wait(timeout=2)
        except subprocess.TimeoutExpired:
            status = "none yet"
        # An address it cannot take (port 443 needs root) is said in cvemu's own words.
        refusal = [line for line in self.log().splitlines() if "cannot listen" in line]
        if refusal:
            raise EmulatorError(refusal[0])
        raise EmulatorError("cvemu did not become ready on %s (exit status %s, said %r): %s"
                            % (self.address, status, line, self.log()))

    def stop(self):
        if self._process is not None and self._process.poll() is None:
            self._process.send_signal(signal.SIGTERM)
            try:
                self._process.wait(timeout=STOP_TIMEOUT_S)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
        if self._process is not None:
            self._process.stdout.close()
            self._process.stdin.close()
        if self._stderr is not None:
            self._stderr.close()
            self._stderr = None
        self._saved_log = self.log()
        if self._work is not None:
            shutil.rmtree(self._work, ignore_errors=True)
            self._work = None

    def running(self):
        return self._process is not None and self._process.poll() is None

    @property
    def pid(self):
        return self._process.pid if self._process is not None else None

    def log(self):
        """Everything cvemu wrote on standard error so far."""
        if self._work is None:
            return getattr(self, "_saved_log", "")
        try:
            with open(os.path.join(self._work, "stderr.log"), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def pin(self):
        """The -pinnedpubkey value of the certificate cvemu serves, as it logged it."""
        return self._logged(_PIN_LINE, "certificate pin")

    def run_ca_file(self):
        """The CA cvemu made for this run (certificate=False), as it logged it."""
        return self._logged(_RUN_CA_LINE, "CA of this run")

    def _logged(self, pattern, what):
        match = pattern.search(self.log())
        if match is None:
            raise EmulatorError("cvemu logged no %s: %s" % (what, self.log()))
        return match.group(1)

    def requests(self):
        """Recorded requests, oldest first, as (operation, raw bytes) pairs."""
        if self.record_dir is None:
            return []
        entries = []
        for name in os.listdir(self.record_dir):
            match = re.fullmatch(r"(\d+)-(.+)\.http", name)
            if match:
                entries.append((int(match.group(1)), match.group(2), name))
        result = []
        for _, operation, name in sorted(entries):
            with open(os.path.join(self.record_dir, name), "rb") as f:
                result.append((operation, f.read()))
        return result
