#!/usr/bin/env python3
"""The line after an error that says what to do, from the real cvupgrade on a pseudo-terminal: where a
connection went and why it failed (1013: refused, a name that does not resolve), what an untrusted
certificate holds and the pin that would trust its key (1017; the pin works), and the directory and the
reason of a log or discovery file that cannot be written (4167, 4168). Interactive mode only: never in
the log, never on the console of silent or deployment mode."""
import os
import socket
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

import cvtest  # noqa: E402
from cvtest import EXPECTED, Emulator, Run, run_scenarios  # noqa: E402

UNREACHABLE = "\nError: 1013: " + EXPECTED.UNREACHABLE_MESSAGE + "\n\n"
UNVERIFIED = ("\nError: 1017: " + EXPECTED.IDENTITY_UNVERIFIED_MESSAGE + EXPECTED.UNTRUSTED_ISSUER +
              EXPECTED.IDENTITY_UNVERIFIED_ADVICE + "\n\n")
LOG_FILE_ERROR = "\nError: 4167: " + EXPECTED.LOG_FILE_FAILED_IN
DISCOVERY_FILE_ERROR = "\nError: 4168: " + EXPECTED.DISCOVERY_FILE_FAILED_IN
NAME = "no-such-host.invalid"


def resolver_reason(name):
    """What the system's resolver says of a name it cannot resolve."""
    try:
        socket.getaddrinfo(name, 443, type=socket.SOCK_STREAM)
    except socket.gaierror as error:
        return error.strerror
    raise AssertionError(name + " resolves")


def other_ca(directory):
    """A CA certificate of its own, which did not sign the emulator's certificate."""
    path = os.path.join(directory, "other-ca.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-subj", "/CN=Other CA", "-days", "2", "-keyout", os.path.join(directory, "other-ca-key.pem"),
                    "-out", path], check=True, capture_output=True)
    return path


def options(run, extra, trust=None):
    """A discovery of the run's target (the emulator's password), trusted as trust says (the test CA: None)."""
    return run.options(["-d"] + extra, password="admin", trust=trust)


def in_every_mode(args, check, run, words, expected_console, hint, log_expected=True):
    """Interactive on a terminal: the error, then the hint. Silent and deployment mode: never the hint.
    The log, when there is one: the error entry, never the hint."""
    result = cvtest.run_pty(args.build_dir, words, timeout=60)
    check.true("interactive: error, then the hint", result.output.endswith(expected_console + hint + "\n\n"),
               repr(result.output))
    for mode in ("-s", "-SMPJTB"):
        quiet = cvtest.run_pty(args.build_dir, words + [mode], timeout=60)
        check.equal("%s: exit status" % mode, quiet.status, result.status)
        check.true("%s: no hint" % mode, hint.split("\n")[0] not in quiet.output, repr(quiet.output))
    if log_expected:
        log = run.log()
        check.true("logged error", "ROLLKIT_CV_ERR:" in log, log)
        for line in hint.split("\n"):
            check.true("hint not logged: " + line, line not in log, log)
    return result


def refused(args, check):
    run = Run(args, "127.0.0.231")
    # Nothing listens on the address in this network namespace.
    result = in_every_mode(args, check, run, options(run, []), UNREACHABLE,
                           EXPECTED.CONNECT_FAILED_HINT + "127.0.0.231 port 443" + EXPECTED.FAILED_BECAUSE +
                           "Connection refused")
    check.equal("exit status", result.status, 101)
    # A host name: the address it stood for, from the system's resolver, joins it.
    run = Run(args, "localhost")
    address = socket.getaddrinfo("localhost", None, type=socket.SOCK_STREAM)[0][4][0]
    result = in_every_mode(args, check, run, options(run, []), UNREACHABLE,
                           EXPECTED.CONNECT_FAILED_HINT + "localhost (%s) port 443" % address +
                           EXPECTED.FAILED_BECAUSE + "Connection refused")
    check.equal("exit status (host name)", result.status, 101)


def name_not_resolved(args, check):
    run = Run(args, NAME)
    result = in_every_mode(args, check, run, options(run, []), UNREACHABLE,
                           EXPECTED.NAME_NOT_RESOLVED_HINT + NAME + ": " + resolver_reason(NAME))
    check.equal("exit status", result.status, 101)


def untrusted_certificate(args, check):
    run = Run(args, "127.0.0.232")
    with tempfile.TemporaryDirectory() as keys:
        ca = other_ca(keys)
        with Emulator(run.address, {}, args.build_dir) as emu:
            pin = emu.pin()
            for trust, first_line in ((["-cacert", ca], EXPECTED.CA_FILE_HINT + ca),
                                      ([], EXPECTED.NO_CA_FILE_HINT)):
                hint = first_line + "\n" + EXPECTED.TEST_CERTIFICATE_NAMES_HINT + "\n" + EXPECTED.PIN_HINT + pin
                result = in_every_mode(args, check, run, options(run, [], trust), UNVERIFIED, hint)
                check.equal("exit status", result.status, 166)
            # The pin printed lets the same run past the identity check.
            pinned = cvtest.run_pty(args.build_dir, options(run, [], ["-cacert", ca, "-insecure", "-pinnedpubkey", pin]),
                                    timeout=60)
            check.equal("pinned: exit status of the discovery", pinned.status, 21)
            check.true("pinned: discovery file", os.path.exists(os.path.join(run.directory, "cvdata.xml")))


def unusable_log_directory(args, check):
    with tempfile.TemporaryDirectory() as base:
        missing = os.path.join(base, "absent")
        words = ["-target", "127.0.0.233", "-user", "admin", "-passwd", "s3cret", "-d", "-l", missing]
        in_every_mode(args, check, None, words, LOG_FILE_ERROR + missing + "/qz/log/127.0.0.233\n\n",
                      EXPECTED.DIRECTORY_HINT + missing + ": No such file or directory", log_expected=False)
        os.makedirs(os.path.join(base, "qz", "log"))
        os.chmod(os.path.join(base, "qz", "log"), 0o770)
        words[words.index(missing)] = base
        in_every_mode(args, check, None, words, LOG_FILE_ERROR + base + "/qz/log/127.0.0.233\n\n",
                      EXPECTED.DIRECTORY_HINT + base + "/qz/log: " + EXPECTED.WRITABLE_BY_OTHERS, log_expected=False)


def unwritable_discovery_file(args, check):
    run = Run(args, "127.0.0.234")
    # A directory in the report's place cannot be replaced by the new file, not even by root.
    report = os.path.join(run.directory, "cvdata.xml")
    os.makedirs(report)
    with Emulator(run.address, {}, args.build_dir):
        result = in_every_mode(args, check, run, options(run, []), DISCOVERY_FILE_ERROR + report + "\n\n",
                               EXPECTED.DIRECTORY_HINT + run.directory + ": cvdata.xml: Is a directory")
    check.equal("exit status", result.status, 168)


SCENARIOS = [refused, name_not_resolved, untrusted_certificate, unusable_log_directory, unwritable_discovery_file]


if __name__ == "__main__":
    sys.exit(run_scenarios(__doc__, SCENARIOS))
