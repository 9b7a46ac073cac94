#!/usr/bin/env python3
"""Discovery-only runs ("-d") of the real cvupgrade against the emulated controller,
in interactive, silent and deployment mode, and the outcomes of a failed discovery."""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

import cvtest  # noqa: E402
from cvtest import EXPECTED, Emulator, Run, enclosure, log_lines, read, run_scenarios, stamped_entries  # noqa: E402

BANNER = EXPECTED.BANNER
CONNECTING = EXPECTED.CONNECTING + "\n\n"


def details(bay, here):
    """Every field of the controller in bay, marked with the bay's number."""
    n = str(bay)
    return {
        "name": "Corvanel Controller " + n, "partNumber": "PN-100" + n, "sparePartNumber": "SP-200" + n,
        "serialNumber": "SN<" + n + ">&'" + n + "'", "assetTag": "Asset \"" + n + "\"",
        "manufacturer": "QZ Systems", "cvName": "cv-bay" + n,
        "operationalStatus": 2,
        "network": {"macAddress": "00:16:3e:00:00:0" + n, "ipAddress": "10.20.0." + n,
                    "netmask": "255.255.0.0", "gateway": "10.20.0.254", "linkActive": here},
    }


TWO_CONTROLLERS = enclosure("3.50", "3.40", fields={1: details(1, True), 2: details(2, False)}, rackName="Lab <A&B>")

SINGLE_IN_BAY_2 = {
    "user": "admin", "password": "s3cret", "rackName": "Rack-02", "answeringBay": 2,
    "controllers": [dict(details(2, True), bay=2, role="ACTIVE", fwVersion="3.60")],
}


def golden(args, name):
    return read(os.path.join(args.source_dir, "tests", "update", "golden", name))


def check_successful_log(check, run):
    lines = log_lines(run.log())
    check.equal("log", lines, ["", "", "<T>" + EXPECTED.SESSION_STARTED, "<T>" + EXPECTED.CONNECTING,
                               "<T>" + EXPECTED.DISCOVERY_FINISHED, ""])
    check.true("password kept out of the log", "s3cret" not in run.log())


def interactive(args, check):
    run = Run(args, "127.0.0.100")
    with Emulator(run.address, TWO_CONTROLLERS, args.build_dir):
        # The image named here must never be opened.
        result = cvtest.run_pty(args.build_dir, run.options(["-d", "-file", "/nonexistent/fw.bin"]), timeout=60)
    expected = golden(args, "cvdata-e2e-two-controllers.xml")
    check.equal("exit status", result.status, 21)
    check.equal("cvdata.xml", run.report(), expected)
    # After the report, where it went.
    check.equal("console", result.output, BANNER + CONNECTING + expected + "\n" + "Discovery file: " +
                os.path.join(run.directory, "cvdata.xml") + "\n\n")
    check_successful_log(check, run)


def piped_run(args, check, address, mode_options, report_on_console):
    run = Run(args, address)
    with Emulator(run.address, TWO_CONTROLLERS, args.build_dir):
        result = cvtest.run(args.build_dir, run.options(["-d"] + mode_options), timeout=60)
    expected = golden(args, "cvdata-e2e-two-controllers.xml")
    check.equal("exit status", result.status, 21)
    check.equal("cvdata.xml", run.report(), expected)
    check.equal("console", result.output, expected + "\n" if report_on_console else "")
    check_successful_log(check, run)


def silent(args, check):
    piped_run(args, check, "127.0.0.101", ["-s"], False)


def deployment(args, check):
    # The deployment manager reads the report from the console, whatever else is silenced.
    piped_run(args, check, "127.0.0.102", ["-SMPJTB"], True)


def deployment_and_silent(args, check):
    piped_run(args, check, "127.0.0.107", ["-SMPJTB", "-s"], True)


def single_controller(args, check):
    run = Run(args, "127.0.0.103")
    with Emulator(run.address, SINGLE_IN_BAY_2, args.build_dir):
        result = cvtest.run(args.build_dir, run.options(["-d", "-s"]), timeout=60)
    check.equal("exit status", result.status, 21)
    check.equal("cvdata.xml", run.report(), golden(args, "cvdata-e2e-single-bay2.xml"))


def unwritable_report(args, check):
    run = Run(args, "127.0.0.104")
    # A directory in the report's place cannot be replaced by the new file, not even by root.
    report = os.path.join(run.directory, "cvdata.xml")
    os.makedirs(report)
    with Emulator(run.address, TWO_CONTROLLERS, args.build_dir):
        result = cvtest.run_pty(args.build_dir, run.options(["-d"]), timeout=60)
    # The report shown but not kept: the discovery has not done its work.
    check.equal("exit status", result.status, 168)
    expected = golden(args, "cvdata-e2e-two-controllers.xml")
    check.equal("console", result.output, BANNER + CONNECTING + expected + "\n" +
                "\nError: 4168: " + EXPECTED.DISCOVERY_FILE_FAILED_IN + report + "\n\n" +
                EXPECTED.DIRECTORY_HINT + run.directory + ": cvdata.xml: Is a directory\n\n")
    check.equal("log", log_lines(run.log()), ["", "", "<T>" + EXPECTED.SESSION_STARTED,
                                              "<T>" + EXPECTED.CONNECTING,
                                              "<T>ROLLKIT_CV_ERR:4168:" + EXPECTED.DISCOVERY_FILE_FAILED_MESSAGE,
                                              "<T>" + EXPECTED.DISCOVERY_FINISHED, ""])


def full_file_system(args, check):
    # A file size limit plays the full disk; the program must fail the write it stops, not die of it.
    run = Run(args, "127.0.0.124")
    with Emulator(run.address, TWO_CONTROLLERS, args.build_dir):
        # Room for the log lines, not for the report.
        result = cvtest.run(args.build_dir, run.options(["-d", "-s"]), timeout=60, file_size_limit=1000)
        check.equal("report cut short: exit status", result.status, 168)
        check.equal("no report in place", sorted(os.listdir(run.directory)), ["cv.log"])
        check.true("report failure logged",
                   any(e.startswith("ROLLKIT_CV_ERR:4168:") for e in stamped_entries(run.log())), run.log())
        # The log is at its limit before the run's first stamped line is whole.
        logged = len(run.log())
        result = cvtest.run(args.build_dir, run.options(["-d", "-s"]), timeout=60, file_size_limit=logged + 40)
        check.equal("log line cut short: exit status", result.status, 167)
        check.equal("log cut at the limit", len(run.log()), logged + 40)


def refused_login(args, check):
    run = Run(args, "127.0.0.105")
    with Emulator(run.address, TWO_CONTROLLERS, args.build_dir):
        result = cvtest.run(args.build_dir, run.options(["-d"], password="wrong"), timeout=60)
    check.equal("exit status", result.status, 160)
    check.true("console error", re.search(r"\nError: 150: .*\n\n$", result.output) is not None, repr(result.output))
    check.true("log error", any(e.startswith("ROLLKIT_CV_ERR:150:") for e in stamped_entries(run.log())), run.log())
    check.true("no report", not os.path.exists(os.path.join(run.directory, "cvdata.xml")))
    check.true("no finish line", EXPECTED.DISCOVERY_FINISHED not in run.log())


def nothing_listening(args, check):
    run = Run(args, "127.0.0.106")
    result = cvtest.run(args.build_dir, run.options(["-d", "-s"]), timeout=60)
    check.equal("exit status", result.status, 101)
    check.equal("console", result.output, "")
    check.true("log error", "ROLLKIT_CV_ERR:1013:" + EXPECTED.UNREACHABLE_MESSAGE in run.log(), run.log())


def other_address_forms(args, check):
    # The IPv6 loopback, and a host name that the certificate names, reach the controller too.
    for listen, target in (("::1", "::1"), ("127.0.0.1", "localhost")):
        run = Run(args, target)
        with Emulator(listen, TWO_CONTROLLERS, args.build_dir):
            result = cvtest.run(args.build_dir, run.options(["-d", "-s"]), timeout=60)
        check.equal("exit status for " + target, result.status, 21)
        check.equal("cvdata.xml for " + target, run.report(), golden(args, "cvdata-e2e-two-controllers.xml"))


SCENARIOS = [interactive, silent, deployment, deployment_and_silent, single_controller, unwritable_report,
             full_file_system, refused_login, nothing_listening, other_address_forms]


if __name__ == "__main__":
    sys.exit(run_scenarios(__doc__, SCENARIOS))
