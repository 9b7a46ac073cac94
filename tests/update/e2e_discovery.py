#!/usr/bin/env python3
"""Discovery-only runs ("-d") of the real cvupgrade against the emulated controller,
in interactive, silent and deployment mode, and the outcomes of a failed discovery."""
import argparse
import os
import re
import sys
import tempfile
import threading
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

import cvrun  # noqa: E402
from emulator import Emulator  # noqa: E402

BANNER = "\nQZ Corvanel Firmware Flash Utility v1.0.10\nCopyright (c) QZ Systems. All rights reserved.\n\n"
CONNECTING = "Connecting to CV, please wait...\n\n"
STAMP = r"[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d \d{4} "


def controller(bay, role, version, here):
    n = str(bay)
    return {
        "bay": bay, "role": role, "fwVersion": version,
        "name": "Corvanel Controller " + n, "partNumber": "PN-100" + n, "sparePartNumber": "SP-200" + n,
        "serialNumber": "SN<" + n + ">&'" + n + "'", "assetTag": "Asset \"" + n + "\"",
        "manufacturer": "QZ Systems", "cvName": "cv-bay" + n,
        "operationalStatus": 2,
        "network": {"macAddress": "00:16:3e:00:00:0" + n, "ipAddress": "10.20.0." + n,
                    "netmask": "255.255.0.0", "gateway": "10.20.0.254", "linkActive": here},
    }


TWO_CONTROLLERS = {
    "user": "admin", "password": "s3cret", "rackName": "Lab <A&B>",
    "controllers": [controller(1, "ACTIVE", "3.50", True), controller(2, "STANDBY", "3.40", False)],
}

SINGLE_IN_BAY_2 = {
    "user": "admin", "password": "s3cret", "rackName": "Rack-02", "answeringBay": 2,
    "controllers": [controller(2, "ACTIVE", "3.60", True)],
}


class Check:
    def __init__(self, name):
        self.name = name
        self.failures = []

    def equal(self, what, actual, expected):
        if actual != expected:
            self.failures.append("%s: expected %r, got %r" % (what, expected, actual))

    def true(self, what, condition, detail=""):
        if not condition:
            self.failures.append("%s %s" % (what, detail))


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def golden(args, name):
    return read(os.path.join(args.source_dir, "tests", "update", "golden", name))


def log_lines(log_text):
    """The log with its time stamps replaced by <T>."""
    return re.sub(r"(?m)^" + STAMP, "<T>", log_text).split("\n")


class Run:
    """One cvupgrade run with its own log directory; address and log paths follow the target."""

    def __init__(self, args, address):
        self.args = args
        self.address = address
        self.base = tempfile.mkdtemp(prefix="cv-e2e-discovery-")
        self.directory = os.path.join(self.base, "qz", "log", address)

    def options(self, extra, password="s3cret"):
        return ["-target", self.address, "-user", "admin", "-passwd", password, "-d",
                "-cacert", cvrun.ca_file(self.args.build_dir), "-l", self.base] + extra

    def log(self):
        return read(os.path.join(self.directory, "cv.log"))

    def report(self):
        return read(os.path.join(self.directory, "cvdata.xml"))


def check_successful_log(check, run):
    lines = log_lines(run.log())
    check.equal("log", lines, ["", "", "<T>>>>>>> Session Started <<<<<<",
                               "<T>Connecting to CV, please wait...",
                               "<T>CV system discovery finished.", ""])
    check.true("password kept out of the log", "s3cret" not in run.log())


def interactive(args, check):
    run = Run(args, "127.0.0.100")
    with Emulator(run.address, TWO_CONTROLLERS, args.build_dir):
        # The image named here must never be opened.
        result = cvrun.run_pty(args.build_dir, run.options(["-file", "/nonexistent/fw.bin"]), timeout=60)
    expected = golden(args, "cvdata-e2e-two-controllers.xml")
    check.equal("exit status", result.status, 21)
    check.equal("cvdata.xml", run.report(), expected)
    check.equal("console", result.output, BANNER + CONNECTING + expected + "\n")
    check_successful_log(check, run)


def silent(args, check):
    run = Run(args, "127.0.0.101")
    with Emulator(run.address, TWO_CONTROLLERS, args.build_dir):
        result = cvrun.run(args.build_dir, run.options(["-s"]), timeout=60)
    check.equal("exit status", result.status, 21)
    check.equal("cvdata.xml", run.report(), golden(args, "cvdata-e2e-two-controllers.xml"))
    check.equal("console", result.output, "")
    check_successful_log(check, run)


def deployment_run(args, check, address, mode_options):
    run = Run(args, address)
    with Emulator(run.address, TWO_CONTROLLERS, args.build_dir):
        result = cvrun.run(args.build_dir, run.options(mode_options), timeout=60)
    expected = golden(args, "cvdata-e2e-two-controllers.xml")
    check.equal("exit status", result.status, 21)
    check.equal("cvdata.xml", run.report(), expected)
    # The deployment manager reads the report from the console, whatever else is silenced.
    check.equal("console", result.output, expected + "\n")
    check_successful_log(check, run)


def deployment(args, check):
    deployment_run(args, check, "127.0.0.102", ["-SMPJTB"])


def deployment_and_silent(args, check):
    deployment_run(args, check, "127.0.0.107", ["-SMPJTB", "-s"])


def single_controller(args, check):
    run = Run(args, "127.0.0.103")
    with Emulator(run.address, SINGLE_IN_BAY_2, args.build_dir):
        result = cvrun.run(args.build_dir, run.options(["-s"]), timeout=60)
    check.equal("exit status", result.status, 21)
    check.equal("cvdata.xml", run.report(), golden(args, "cvdata-e2e-single-bay2.xml"))


def unwritable_report(args, check):
    run = Run(args, "127.0.0.104")
    # A directory in the report's place cannot be opened for writing, not even by root.
    os.makedirs(os.path.join(run.directory, "cvdata.xml"))
    with Emulator(run.address, TWO_CONTROLLERS, args.build_dir):
        result = cvrun.run_pty(args.build_dir, run.options([]), timeout=60)
    check.equal("exit status", result.status, 21)
    expected = golden(args, "cvdata-e2e-two-controllers.xml")
    check.equal("console", result.output, BANNER + CONNECTING + expected + "\n" +
                "\nError: 4168: Client cannot open/create discovery data file.\n\n")
    check_successful_log(check, run)


def refused_login(args, check):
    run = Run(args, "127.0.0.105")
    with Emulator(run.address, TWO_CONTROLLERS, args.build_dir):
        result = cvrun.run(args.build_dir, run.options([], password="wrong"), timeout=60)
    check.equal("exit status", result.status, 160)
    check.true("console error", re.search(r"\nError: 150: .*\n\n$", result.output) is not None, repr(result.output))
    check.true("log error", re.search(r"(?m)^" + STAMP + "ROLLKIT_CV_ERR:150:", run.log()) is not None, run.log())
    check.true("no report", not os.path.exists(os.path.join(run.directory, "cvdata.xml")))
    check.true("no finish line", "CV system discovery finished." not in run.log())


def nothing_listening(args, check):
    run = Run(args, "127.0.0.106")
    result = cvrun.run(args.build_dir, run.options(["-s"]), timeout=60)
    check.equal("exit status", result.status, 101)
    check.equal("console", result.output, "")
    check.true("log error", "ROLLKIT_CV_ERR:1013:Client cannot connect with the Corvanel." in run.log(), run.log())


SCENARIOS = [interactive, silent, deployment, deployment_and_silent, single_controller, unwritable_report, refused_login,
             nothing_listening]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("-k", default="", help="run only the scenarios whose name contains this")
    args = parser.parse_args()

    checks = []

    def attempt(scenario):
        check = Check(scenario.__name__)
        checks.append(check)
        try:
            scenario(args, check)
        except Exception:  # a crash of one scenario is its failure, not the others'
            check.failures.append(traceback.format_exc())

    threads = [threading.Thread(target=attempt, args=(s,)) for s in SCENARIOS if args.k in s.__name__]
    for t in threads:
        t.start()
    for t in threads:
        t.join()

    failed = [c for c in checks if c.failures]
    for c in checks:
        print("%s: %s" % ("FAIL" if c.failures else "ok", c.name))
        for failure in c.failures:
            print("    " + failure)
    print("%d passed, %d failed" % (len(checks) - len(failed), len(failed)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
