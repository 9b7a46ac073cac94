"""Shared pieces of the end-to-end scripts: checks that collect failures or
stop at the first one, the log read against its time stamps, and a runner that plays the
scenarios in parallel and prints "N passed, M failed"."""
import argparse
import os
import re
import shutil
import sys
import tempfile
import threading
import traceback

import cvrun

# Log directories of the runs, removed when every scenario has finished.
_RUN_DIRECTORIES = []

# The time stamp that opens every line the program writes to its log itself (ctime's form).
_STAMP = r"[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d \d{4} "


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


# Checks that stop a scenario at the first fault.
class Failure(Exception):
    pass


def expect(condition, what, detail=""):
    if not condition:
        raise Failure("%s %s" % (what, detail))


def expect_equal(actual, expected, what):
    if actual != expected:
        raise Failure("%s: expected %r, got %r" % (what, expected, actual))


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def log_lines(log_text, mark="<T>"):
    """The log as a list of lines, each time stamp replaced by mark."""
    return re.sub(r"(?m)^" + _STAMP, mark, log_text).split("\n")


def stamped_entries(log_text):
    """The texts of the log's lines that open with a time stamp, the stamp taken off: the
    program's own entries, not the lines it copied (a controller's system log, say)."""
    return re.findall(r"(?m)^" + _STAMP + r"(.*)$", log_text)


def has_stamped_line(log_text, text):
    return text in stamped_entries(log_text)


# The deployment manager's lines: each tag and how many decimal integers follow it.
_DEPLOYMENT_TAGS = {"ft": 2, "fs": 0, "sf": 1, "sfc": 0, "sr": 0, "sa": 0, "af": 1, "afc": 0, "ar": 0, "aa": 0}


def deployment_line(line):
    """(tag, [numbers]) of a deployment-manager line such as "i cv ft 40 2048" (without its
    line feed); None for any other line."""
    match = re.fullmatch(r"i cv ([a-z]+)((?: [0-9]+)*)", line)
    if match is None or _DEPLOYMENT_TAGS.get(match.group(1)) != len(match.group(2).split()):
        return None
    return match.group(1), [int(n) for n in match.group(2).split()]


def log_directory(base, address):
    """Where a run given -l base keeps the log of target address (and its cvdata.xml)."""
    return os.path.join(base, "qz", "log", address)


class Run:
    """One cvupgrade run with its own log directory; address and log paths follow the target."""

    def __init__(self, args, address):
        self.args = args
        self.address = address
        self.base = tempfile.mkdtemp(prefix="cv-e2e-update-")
        _RUN_DIRECTORIES.append(self.base)
        self.directory = log_directory(self.base, address)

    def options(self, extra, password="s3cret", trust=None):
        """The command line of a run against the target; trust: the options that decide whether
        the controller is trusted, -cacert with the test CA when None."""
        if trust is None:
            trust = ["-cacert", cvrun.ca_file(self.args.build_dir)]
        return ["-target", self.address, "-user", "admin", "-passwd", password] + trust + ["-l", self.base] + extra

    def log(self):
        return read(os.path.join(self.directory, "cv.log"))

    def report(self):
        return read(os.path.join(self.directory, "cvdata.xml"))


def run_scenarios(description, scenarios):
    """Parses --build-dir and --source-dir, runs every scenario(args, check) on
    a thread of its own and returns the exit status of the script."""
    parser = argparse.ArgumentParser(description=description)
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

    threads = [threading.Thread(target=attempt, args=(s,)) for s in scenarios if args.k in s.__name__]
    for t in threads:
        t.start()
    for t in threads:
        t.join()

    for directory in _RUN_DIRECTORIES:
        shutil.rmtree(directory, ignore_errors=True)
    failed = [c for c in checks if c.failures]
    for c in checks:
        print("%s: %s" % ("FAIL" if c.failures else "ok", c.name))
        for failure in c.failures:
            print("    " + failure)
    print("%d passed, %d failed" % (len(checks) - len(failed), len(failed)))
    sys.stdout.flush()
    return 1 if failed else 0
