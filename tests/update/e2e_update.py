#!/usr/bin/env python3
"""Whole updates of the real cvupgrade against the emulated controller over TLS, with the
real waits (80 s after the flash): one whole update per output mode, and the scenarios that
need the shipped binary itself (a terminal, a signal from outside, refusals before the flash).

Every scenario runs on its own loopback address in a thread of its own. The scenarios that
only wait long (rediscovery attempts, silence, a flash in one batch, a changed password) run
through the procedure's clock in tests/update/UpdateProcedureTest.cpp."""
import os
import shutil
import signal
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

import cvtest  # noqa: E402
from cvtest import (EXPECTED, Emulator, deployment_line, enclosure, expect, expect_equal, log_directory,  # noqa: E402
                    log_lines, make_image, result_schema, run_scenarios)

UPDATE_TIMEOUT = 400
PASSWORD = "admin"
PROGRESS_LOG = [
    EXPECTED.CHECKING_STATUS, EXPECTED.UPLOADING, EXPECTED.UPLOAD_FINISHED, EXPECTED.STARTING_UPDATE,
    EXPECTED.STANDBY_FLASH_STARTED, EXPECTED.STANDBY_FLASH_COMPLETE, EXPECTED.STANDBY_REBOOTING,
    EXPECTED.STANDBY_REBOOTED, EXPECTED.ACTIVE_FLASH_STARTED, EXPECTED.ACTIVE_FLASH_COMPLETE, EXPECTED.REBOOTING,
]


def expect_in_order(text, pieces, what):
    """Each piece appears in text after the one before it."""
    position = 0
    for piece in pieces:
        found = text.find(piece, position)
        expect(found >= 0, what, "lacks %r after position %d in:\n%s" % (piece, position, text))
        position = found + len(piece)


class Update:
    """One run's files: the image, the log directory and the command line."""

    def __init__(self, ctx, emu, extra):
        self.ctx = ctx
        self.emu = emu
        self.log_base = ctx.scratch("log-")
        self.args = ["-target", emu.address, "-user", "admin", "-passwd", PASSWORD, "-file", ctx.image,
                     "-cacert", emu.ca_file, "-l", self.log_base] + extra

    def log_path(self):
        return os.path.join(log_directory(self.log_base, self.emu.address), "cv.log")

    def log(self):
        with open(self.log_path(), encoding="utf-8") as f:
            return f.read()

    def log_entries(self):
        """The log's lines with the time stamps taken off."""
        return log_lines(self.log(), mark="")

    def run(self, timeout=UPDATE_TIMEOUT):
        return cvtest.run(self.ctx.build_dir, self.args, timeout=timeout)

    def run_pty(self, script, timeout=UPDATE_TIMEOUT):
        return cvtest.run_pty(self.ctx.build_dir, self.args, script, timeout=timeout)

    def run_lines(self, on_line=None, timeout=UPDATE_TIMEOUT):
        return cvtest.run_lines(self.ctx.build_dir, self.args, on_line, timeout=timeout)


def tags(lines):
    """Deployment-manager lines as (tag, numbers) pairs; anything else fails."""
    result = []
    for _, line in lines:
        parsed = deployment_line(line)
        expect(parsed is not None, "deployment output", "holds a line that is not a progress line: %r" % line)
        result.append(parsed)
    return result


def collapse(pairs):
    """The order of tags with each run of equal tags written once."""
    order = []
    for tag, _ in pairs:
        if not order or order[-1] != tag:
            order.append(tag)
    return order


def values(pairs, tag):
    return [numbers[0] for t, numbers in pairs if t == tag]


def expect_rising(numbers, what):
    expect(numbers and all(a < b for a, b in zip(numbers, numbers[1:])), what,
           "should rise and never repeat: %r" % numbers)


def requests_named(emu, operation):
    return [op for op, _ in emu.requests() if op == operation]


def controllers(standby=True, **extra):
    return enclosure(standby="3.50" if standby else None, password=PASSWORD,
                     fields={1: {"syslog": "bay one: flash accepted"}, 2: {"syslog": "bay two: flash accepted"}},
                     **extra)


# ---- scenarios: each takes the context and its address, raises Failure on a fault ----

def two_controllers_in_deployment_mode(ctx, address):
    with Emulator(address, controllers(), ctx.build_dir) as emu:
        update = Update(ctx, emu, ["-SMPJTB"])
        result_file = os.path.join(update.log_base, "result.json")
        update.args += ["-json", result_file]
        status, lines = update.run_lines()
    expect_equal(status, 20, "exit status")
    # The result document of the whole update: the controllers before and after it.
    document = result_schema.load(result_file)
    expect_equal((document["mode"], document["status"], document["exit_status"]), ("update", 4020, 20), "outcome")
    for when, version in (("before", "3.50"), ("after", "3.60")):
        expect_equal([(c["bay"], c["role"], c["firmware"]) for c in document[when]],
                     [(1, "active", version), (2, "standby", version)], "controllers " + when)
    expect_equal(document["log"], update.log_path(), "log path")
    pairs = tags(lines)
    expect_equal(collapse(pairs), ["ft", "fs", "sf", "sfc", "sr", "sa", "af", "afc", "ar", "aa"], "line order")
    expect_rising(values(pairs, "ft"), "upload percentages")
    expect(all(len(numbers) == 2 for tag, numbers in pairs if tag == "ft"), "ft lines", "carry percentage and rate")
    expect_rising(values(pairs, "sf"), "Standby percentages")
    expect_rising(values(pairs, "af"), "Active percentages")


def two_controllers_interactive(ctx, address):
    with Emulator(address, controllers(), ctx.build_dir) as emu:
        result = Update(ctx, emu, []).run_pty([("(yes/no) ", b"yes" + cvtest.ENTER)])
    expect_equal(result.status, 20, "exit status (%r)" % result.output[-400:])
    expect_in_order(result.output, [
        EXPECTED.CONNECTING,
        "\n" + EXPECTED.UPDATING_TO_VERSION + "3.60 ...\n",
        "\n" + EXPECTED.CHECKING_STATUS + "\n",
        "\r" + EXPECTED.UPLOAD_LABEL + "[#",
        "\n" + EXPECTED.STARTING_UPDATE + "\n",
        "\r" + EXPECTED.STANDBY_LABEL + "[#####",
        "\r" + EXPECTED.STANDBY_LABEL + "[#########################] 100%\n",
        EXPECTED.STANDBY_REBOOTING + "\n",
        EXPECTED.STANDBY_REBOOTED + "\n",
        "\r" + EXPECTED.ACTIVE_LABEL + "[#####",
        "\r" + EXPECTED.ACTIVE_LABEL + "[#########################] 100%\n",
        EXPECTED.ACTIVE_FLASH_COMPLETE + "\n",
        EXPECTED.REBOOTING + "\n",
        "\n" + EXPECTED.FINAL_REPORT_HEAD + "Product Name     : ",
        "Firmware Version : 3.60\n",
        "\n" + EXPECTED.UPDATE_FINISHED + "\n",
    ], "interactive console")
    expect("i cv" not in result.output, "interactive console", "shows deployment lines")
    expect("Error" not in result.output, "interactive console", "shows an error")


def silent_run_logs_everything(ctx, address):
    # Bay 2 is the Active one here, so the log headings follow the roles, not the bays.
    scenario = {"answeringBay": 2, "controllers": [
        {"bay": 1, "role": "STANDBY", "fwVersion": "3.50", "syslog": "standby line 1\nstandby line 2"},
        {"bay": 2, "role": "ACTIVE", "fwVersion": "3.50", "syslog": "active line 1"}]}
    with Emulator(address, scenario, ctx.build_dir) as emu:
        update = Update(ctx, emu, ["-s"])
        result = update.run()
        entries = update.log_entries()
    expect_equal(result.status, 20, "exit status")
    expect_equal(result.output, "", "console output in silent mode")
    start = entries.index(EXPECTED.SESSION_STARTED)
    expect_equal(entries[:start], ["", ""], "the run's opening empty lines")
    # The version policy's notice is an empty entry without time stamp when no steps are planned.
    expect_equal(entries[start + 1:start + 3], [EXPECTED.CONNECTING, ""], "start-of-run entries")
    body = entries[start + 3:]
    progress = [EXPECTED.UPDATING_TO_VERSION + "3.60 ..."] + PROGRESS_LOG
    expect_equal(body[:len(progress)], progress, "progress entries")
    rest = body[len(progress):]
    expect_equal(rest[:5], ["Standby CV Log:", "standby line 1", "standby line 2",
                            "Active CV Log:", "active line 1"], "controller logs")
    report = rest[5:]
    expect_equal([line[:19] for line in report[:9]],
                 [EXPECTED.FINAL_REPORT_HEAD[:19], "Product Name     : ", "Part Number      : ",
                  "Spare Part Number: ", "Serial Number    : ", "UUID             : ", "Manufacturer     : ",
                  "Firmware Version : ", "Hardware Version : "], "final report labels")
    expect_equal(report[7], "Firmware Version : 3.60", "reported firmware")
    expect_equal(report[9:], ["", EXPECTED.UPDATE_FINISHED, ""], "end of the log")
    expect("ROLLKIT_CV_ERR" not in "\n".join(entries), "log", "holds an error entry")


def single_controller(ctx, address):
    with Emulator(address, controllers(standby=False), ctx.build_dir) as emu:
        status, lines = Update(ctx, emu, ["-SMPJTB"]).run_lines()
    expect_equal(status, 20, "exit status")
    expect_equal(collapse(tags(lines)), ["ft", "fs", "af", "afc", "ar", "aa"], "line order")


def flash_already_running(ctx, address):
    record = ctx.scratch("record-")
    with Emulator(address, controllers(flashRunningAtStartMs=120000), ctx.build_dir, record) as emu:
        update = Update(ctx, emu, ["-SMPJTB"])
        result = update.run()
        uploads = requests_named(emu, "uploadFile")
        log = update.log()
    expect_equal(result.status, 81, "exit status")
    expect_equal(result.output, "", "deployment output")
    expect("ROLLKIT_CV_ERR:4081:" + EXPECTED.FLASH_RUNNING_MESSAGE + "\n" in log, "log",
           "lacks the 4081 entry:\n" + log)
    expect_equal(uploads, [], "uploads")


def wrong_checksum(ctx, address):
    record = ctx.scratch("record-")
    scenario = controllers(faults=[{"operation": "uploadFile", "kind": "wrongCrc"}])
    with Emulator(address, scenario, ctx.build_dir, record) as emu:
        update = Update(ctx, emu, ["-SMPJTB"])
        status, lines = update.run_lines()
        flashes = requests_named(emu, "flashCvRom") + requests_named(emu, "flashCvRomEnhanced")
        log = update.log()
    expect_equal(status, 166, "exit status")
    expect_equal(collapse(tags(lines)), ["ft"], "line order")
    expect("ROLLKIT_CV_ERR:1011:" + EXPECTED.CHECKSUM_MISMATCH_MESSAGE + "\n" in log, "log",
           "lacks the checksum entry:\n" + log)
    expect_equal(flashes, [], "flash requests")


def interrupted_while_flashing_interactive(ctx, address):
    with Emulator(address, controllers(), ctx.build_dir) as emu:
        update = Update(ctx, emu, [])
        result = update.run_pty([("(yes/no) ", b"yes" + cvtest.ENTER),
                                 (EXPECTED.STANDBY_LABEL, lambda proc: proc.send_signal(signal.SIGINT))])
        log = update.log()
    expect_equal(result.status, 120, "exit status")
    expect_in_order(result.output, [EXPECTED.STANDBY_LABEL, EXPECTED.FLASH_WARNING, EXPECTED.TERMINATED], "console")
    expect(EXPECTED.TERMINATED_ENTRY + "\n" in log, "log", "lacks the 4120 entry")


def interrupted_while_flashing_deployment(ctx, address):
    def interrupt_on_standby_progress(proc, line):
        if line.startswith("i cv sf "):
            proc.send_signal(signal.SIGINT)

    with Emulator(address, controllers(), ctx.build_dir) as emu:
        update = Update(ctx, emu, ["-SMPJTB"])
        result_file = os.path.join(update.log_base, "result.json")
        update.args += ["-json", result_file]
        status, lines = update.run_lines(interrupt_on_standby_progress)
        log = update.log()
    expect_equal(status, 120, "exit status")
    expect_equal(collapse(tags(lines))[:3], ["ft", "fs", "sf"], "lines before the interruption")
    expect("aa" not in collapse(tags(lines)), "deployment output", "reports success")
    expect(EXPECTED.TERMINATED_ENTRY + "\n" in log, "log", "lacks the 4120 entry")
    # Written by the signal's thread from what the run knew: the image and the controllers before, none after.
    document = result_schema.load(result_file)
    expect_equal((document["status"], document["exit_status"]), (4120, 120), "document outcome")
    expect_equal(document["image"]["version"], "3.60", "image version")
    expect_equal(len(document["before"]), 2, "controllers before")
    expect_equal(document["after"], None, "controllers after")


def interrupted_during_the_watch(ctx, address):
    """A signal during the ten seconds before the upload: the document already names the checked image."""
    with Emulator(address, controllers(), ctx.build_dir) as emu:
        update = Update(ctx, emu, [])
        result_file = os.path.join(update.log_base, "result.json")
        update.args += ["-json", result_file]
        result = update.run_pty([("(yes/no) ", b"yes" + cvtest.ENTER),
                                 (EXPECTED.WATCH_LABEL,
                                  lambda proc: proc.send_signal(signal.SIGTERM))])
        uploads = requests_named(emu, "uploadFile")
    expect_equal(result.status, 120, "exit status")
    expect_equal(uploads, [], "uploads")
    document = result_schema.load(result_file)
    expect_equal((document["status"], document["exit_status"]), (4120, 120), "document outcome")
    expect(document["image"] is not None and document["image"]["version"] == "3.60", "image",
           "the checked image is missing: %r" % document["image"])
    expect_equal(len(document["before"]), 2, "controllers before")
    expect_equal(document["after"], None, "controllers after")


def version_option_differs_from_image(ctx, address):
    record = ctx.scratch("record-")
    with Emulator(address, controllers(), ctx.build_dir, record) as emu:
        update = Update(ctx, emu, ["-s", "-version", "3.61"])
        result = update.run()
        operations = sorted(set(op for op, _ in emu.requests()))
        log = update.log()
    expect_equal(result.status, 166, "exit status")
    expect(EXPECTED.VERSION_MISMATCH_ENTRY + "\n" in log, "log",
           "lacks the mismatch entry:\n" + log)
    expect_equal(operations, ["getCvId", "getCvInfo", "getCvNetworkInfo", "getCvStatus", "getRackName",
                              "userLogIn"], "operations sent")


SCENARIOS = [
    (two_controllers_in_deployment_mode, "127.0.0.120"),
    (two_controllers_interactive, "127.0.0.121"),
    (silent_run_logs_everything, "127.0.0.122"),
    (single_controller, "127.0.0.123"),
    (flash_already_running, "127.0.0.126"),
    (wrong_checksum, "127.0.0.127"),
    (interrupted_while_flashing_interactive, "127.0.0.130"),
    (interrupted_while_flashing_deployment, "127.0.0.131"),
    (interrupted_during_the_watch, "127.0.0.132"),
    (version_option_differs_from_image, "127.0.0.133"),
]


class Context:
    def __init__(self, build_dir):
        self.build_dir = os.path.abspath(build_dir)
        self.root = tempfile.mkdtemp(prefix="cv-e2e-update-")
        # Large enough for the upload to be seen in progress, small enough for parallel runs.
        self.image = make_image.write(os.path.join(self.root, "fw-3.60.bin"), version="3.60", payload=8 * 1024 * 1024)

    def scratch(self, prefix):
        """A fresh directory, removed with the others when the script ends."""
        return tempfile.mkdtemp(prefix=prefix, dir=self.root)


_CONTEXT = []
_CONTEXT_LOCK = threading.Lock()


def context(args):
    """The image and scratch directories shared by every scenario, made once."""
    with _CONTEXT_LOCK:
        if not _CONTEXT:
            _CONTEXT.append(Context(args.build_dir))
        return _CONTEXT[0]


def scenario(play, address):
    """A scenario of this script, on its own address, for the shared runner."""
    def run(args, check):
        play(context(args), address)
    run.__name__ = play.__name__
    return run


def main():
    status = run_scenarios(__doc__, [scenario(play, address) for play, address in SCENARIOS])
    for ctx in _CONTEXT:
        shutil.rmtree(ctx.root, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
