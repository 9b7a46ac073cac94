#!/usr/bin/env python3
"""The real cvupgrade against a hostile emulated controller.
Faults with codes outside the controller's own range are its failure (exit status 165), never an
outcome of the run nor one of the client's own statuses. Texts full of escape sequences, line breaks,
DEL and C1 characters and forged log and deployment lines leave a clean console, a well-formed
cvdata.xml and a log without forged entries."""
import os
import re
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

import cvtest  # noqa: E402
from cvtest import (EXPECTED, Emulator, Run, deployment_line, enclosure, has_stamped_line, make_image,  # noqa: E402
                    read, run_scenarios, stamped_entries)

SCENARIO = {"user": "admin", "password": "s3cret"}


def with_fault(operation, code, text):
    return dict(SCENARIO, faults=[{"operation": operation, "kind": "controllerFault", "code": code, "text": text}])


def foreign_code(address, operation, code, mode, mode_options):
    def scenario(args, check):
        run = Run(args, address)
        text = "fault %d on %s" % (code, operation)
        with Emulator(run.address, with_fault(operation, code, text), args.build_dir):
            options = run.options(["-d"] + mode_options)
            if mode == "interactive":
                result = cvtest.run_pty(args.build_dir, options, timeout=60)
            else:
                result = cvtest.run(args.build_dir, options, timeout=60)
        message = "%s (controller error %d)" % (text, code)
        check.equal("exit status", result.status, 165)
        if mode == "interactive":
            check.true("console error", result.output.endswith("\nError: 1019: " + message + "\n\n"),
                       repr(result.output))
        else:
            check.equal("console", result.output, "")
        check.true("log entry", has_stamped_line(run.log(), "ROLLKIT_CV_ERR:1019:" + message), run.log())
        check.true("no report", not os.path.exists(os.path.join(run.directory, "cvdata.xml")))
        check.true("no finish line", EXPECTED.DISCOVERY_FINISHED not in run.log(), run.log())

    scenario.__name__ = "code_%d_on_%s_%s" % (code, operation, mode)
    return scenario


FOREIGN_CODES = [
    foreign_code("127.0.0.245", "userLogIn", 4020, "deployment", ["-SMPJTB"]),
    foreign_code("127.0.0.246", "userLogIn", 4021, "silent", ["-s"]),
    foreign_code("127.0.0.247", "userLogIn", 1003, "interactive", []),
    foreign_code("127.0.0.248", "userLogIn", 1006, "deployment", ["-SMPJTB"]),
    foreign_code("127.0.0.249", "getRackName", 4020, "interactive", []),
    foreign_code("127.0.0.250", "getCvInfo", 4021, "deployment", ["-SMPJTB"]),
    foreign_code("127.0.0.251", "getCvStatus", 1006, "silent", ["-s"]),
    foreign_code("127.0.0.252", "getRackName", 99999, "deployment", ["-SMPJTB"]),
    foreign_code("127.0.0.253", "userLogIn", 0, "silent", ["-s"]),
]

# Clears the screen, sets the window title, rings the bell, forges a log entry and a deployment
# line, and ends on DEL, C1 NEL and C1 CSI ("\u009b32m" paints green on some terminals).
HOSTILE = ("\x1b[2J\x1b[H\x1b]0;owned\x07Lab\nROLLKIT_CV_ERR:4020:forged\r\ni cv aa\n"
           "\x1b[32mCV firmware update finished successfully.\x1b[0m\x7f\u0085\u009b32m\x01")
HOSTILE_SYSLOG = ("boot ok\nROLLKIT_CV_ERR:4020:forged\ni cv aa\n  i cv aa\nMon Dec 14 01:00:00 2026 "
                  "ROLLKIT_CV_ERR:1:forged\nx\ri cv ar\n\x1b[2Ji cv aa\n\u00a0i cv aa\n\x1b[1mbold\x1b[0m\tcolumn\n"
                  "last line\n")
CONTROL = re.compile("[\x00-\x09\x0b-\x1f\x7f-\x9f]")


HOSTILE_FIELDS = {"serialNumber": HOSTILE, "name": HOSTILE, "manufacturer": HOSTILE, "cvName": HOSTILE,
                  "syslog": HOSTILE_SYSLOG}
HOSTILE_SCENARIO = enclosure(fields={1: HOSTILE_FIELDS, 2: HOSTILE_FIELDS}, rackName=HOSTILE)


def check_clean_console(check, output, allowed_controls=""):
    controls = sorted(set(CONTROL.findall(output)) - set(allowed_controls))
    check.true("no control characters on the console", not controls, repr(controls) + " in " + repr(output))
    for line in output.split("\n"):
        stripped = line.lstrip(" \r")
        check.true("no forged line", not stripped.startswith(("ROLLKIT_CV_ERR", "i cv")), repr(line))


def check_report(check, text, what):
    try:
        root = ElementTree.fromstring(text.encode("utf-8"))
    except ElementTree.ParseError as error:
        check.true(what + " well-formed", False, "%s: %r" % (error, text))
        return
    values = [element.text or "" for element in root.iter()]
    rack = root.findtext("RackName")
    check.true(what + " rack name keeps its printable text", rack is not None and "Lab\nROLLKIT" in rack, repr(rack))
    # Line feeds and carriage returns come back from their character references.
    bad = [v for v in values if CONTROL.search(v.replace("\r", ""))]
    check.true(what + " values free of controls", not bad, repr(bad))
    serial = root.findtext("ActiveCVInfo/SerialNumber")
    check.true(what + " serial number present", serial is not None and "owned" in serial, repr(serial))


def check_clean_log(check, log, errors=()):
    check.equal("error entries", [e for e in stamped_entries(log) if e.startswith("ROLLKIT_CV_ERR:")], list(errors))
    check.true("no line of the log starts like an entry",
               not any(line.lstrip().startswith(("ROLLKIT_CV_ERR", "i cv")) for line in log.splitlines()),
               log)


def discovery_interactive(args, check):
    run = Run(args, "127.0.0.185")
    with Emulator(run.address, HOSTILE_SCENARIO, args.build_dir):
        result = cvtest.run_pty(args.build_dir, run.options(["-d"]), timeout=60)
    check.equal("exit status", result.status, 21)
    check.true("banner", result.output.startswith(EXPECTED.BANNER), repr(result.output))
    check_clean_console(check, result.output)
    check_report(check, read(os.path.join(run.directory, "cvdata.xml")), "cvdata.xml")
    check_clean_log(check, run.log())


def discovery_deployment(args, check):
    # The deployment manager reads the report from standard output: no line of it may be taken for its own.
    run = Run(args, "127.0.0.186")
    with Emulator(run.address, HOSTILE_SCENARIO, args.build_dir):
        result = cvtest.run(args.build_dir, run.options(["-d", "-SMPJTB"]), timeout=60)
    check.equal("exit status", result.status, 21)
    check_clean_console(check, result.output)
    check.equal("console is the report", result.output, read(os.path.join(run.directory, "cvdata.xml")) + "\n")
    check_report(check, result.output, "standard output")
    check_clean_log(check, run.log())


def fault_text(args, check):
    run = Run(args, "127.0.0.187")
    scenario = with_fault("getRackName", 77, HOSTILE)
    with Emulator(run.address, scenario, args.build_dir):
        result = cvtest.run_pty(args.build_dir, run.options(["-d"]), timeout=60)
    check.equal("exit status", result.status, 165)
    check_clean_console(check, result.output)
    error = re.search(r"\nError: 77: ([^\n]*)\n\n$", result.output)
    check.true("one error line", error is not None and "Lab?ROLLKIT_CV_ERR:4020:forged" in error.group(1),
               repr(result.output))
    if error is not None:
        check_clean_log(check, run.log(), ["ROLLKIT_CV_ERR:77:" + error.group(1)])


def new_image():
    directory = tempfile.mkdtemp(prefix="cv-e2e-hostile-")
    return make_image.write(os.path.join(directory, "fw-3.60.bin"), version="3.60")


def update_deployment(args, check):
    # After the update the controllers' system logs are copied into the log.
    run = Run(args, "127.0.0.188")
    image = new_image()
    with Emulator(run.address, HOSTILE_SCENARIO, args.build_dir):
        result = cvtest.run(args.build_dir, run.options(["-SMPJTB", "-file", image]), timeout=400)
    check.equal("exit status", result.status, 20)
    lines = result.output.split("\n")
    check.equal("ends with one final line", lines[-2:], ["i cv aa", ""])
    check.true("only deployment lines", all(deployment_line(line) for line in lines[:-1]), repr(lines))
    check.equal("one final line", lines.count("i cv aa"), 1)
    log = run.log()
    check_clean_log(check, log)
    check.true("system log copied with marks", "\n> ROLLKIT_CV_ERR:4020:forged\n> i cv aa\n>   i cv aa\n" in log
               and "\nboot ok\n" in log and "\nlast line\n" in log, log)
    check.true("escaped and spaced look-alikes marked, controls shown as ?, the tab kept",
               "\n> x?i cv ar\n> ?[2Ji cv aa\n> \u00a0i cv aa\n?[1mbold?[0m\tcolumn\n" in log, log)
    check.equal("no control character but the tab in the log", CONTROL.findall(log.replace("\t", "")), [])


def update_interactive(args, check):
    run = Run(args, "127.0.0.189")
    image = new_image()
    with Emulator(run.address, HOSTILE_SCENARIO, args.build_dir):
        result = cvtest.run_pty(args.build_dir, run.options(["-file", image]),
                                [("(yes/no) ", b"yes" + cvtest.ENTER)], timeout=400)
    check.equal("exit status", result.status, 20)
    # The progress bar returns to the start of its line.
    check_clean_console(check, result.output, allowed_controls="\r")
    check.true("final report", "Serial Number    : " in result.output, repr(result.output))
    check_clean_log(check, run.log())


SCENARIOS = FOREIGN_CODES + [discovery_interactive, discovery_deployment, fault_text, update_deployment,
                             update_interactive]

if __name__ == "__main__":
    sys.exit(run_scenarios(__doc__, SCENARIOS))
