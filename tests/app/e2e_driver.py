#!/usr/bin/env python3
"""The real cvupgrade binary before it talks to a controller: usage and root
check, quiet modes, prompts on a pseudo-terminal, input that is no terminal,
and SIGINT/SIGTERM/SIGHUP/SIGQUIT during a prompt. Targets are 127.0.0.200-219, where nothing
listens: a run that gets past the prompts ends with the connection refused."""

import os
import signal
import sys
import tempfile
import termios

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cvtest  # noqa: E402
from cvtest import EXPECTED, expect, log_directory, run_scenarios  # noqa: E402

NOBODY = 65534
BANNER = EXPECTED.BANNER
INVALID = EXPECTED.INVALID_COMMAND_LINE
TERMINATED = EXPECTED.TERMINATED
TERMINAL_ERROR = EXPECTED.TERMINAL_FAILED_MESSAGE
NO_TERMINAL_HINT = EXPECTED.NO_TERMINAL_HINT
BOGUS_HINT = '"bogus"' + EXPECTED.NOT_AN_OPTION


def error_line(code, message):
    return "\nError: %d: %s\n\n" % (code, message)


def expect_run(result, status, output=None):
    expect(not result.timed_out, "run timed out", result)
    expect(result.status == status, "exit status %r, expected %r" % (result.status, status), result)
    expect(result.stderr == "", "nothing on standard error", result)
    if output is not None:
        expect(result.output == output, "output %r, expected %r" % (result.output, output), result)


def log_of(base, target):
    path = os.path.join(log_directory(base, target), "cv.log")
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


class Checks:
    def __init__(self, build):
        self.build = build

    def usage_for_any_user(self):
        as_root = cvtest.run(self.build, ["-h"])
        expect_run(as_root, 21)
        expect(as_root.output.startswith(BANNER + EXPECTED.USAGE_HEAD), "usage text", as_root)
        expect(" This help.\n{-file, --file} <firmwareFile> " in as_root.output, "more rows after the fixed ones",
               as_root)
        expect(as_root.output.endswith("\n" + EXPECTED.USAGE_END),
               "usage ends with the manual's name", as_root)
        as_nobody = cvtest.run(self.build, ["-user", "-h", "alice"], as_user=NOBODY)
        expect_run(as_nobody, 21, as_root.output)

    def version_for_any_user(self):
        for form in ("-V", "/V"):
            result = cvtest.run(self.build, [form], as_user=NOBODY)
            expect_run(result, 0)
            lines = result.output.split("\n")
            expect(len(lines) == 4 and lines[0] == "cvupgrade 1.0.10" and lines[1].startswith("gSOAP 2.8.")
                   and lines[2].startswith("OpenSSL ") and lines[3] == "", "the three versions", result)

    def non_root_is_refused(self):
        expect_run(cvtest.run(self.build, ["-target", "127.0.0.200"], as_user=NOBODY), 169,
                   error_line(4169, "You must be logged in as root user."))
        expect_run(cvtest.run(self.build, ["-s"], as_user=NOBODY), 169, "")
        # The command line is judged before the user.
        expect_run(cvtest.run(self.build, ["bogus"], as_user=NOBODY), 140, INVALID + BOGUS_HINT)

    def invalid_command_lines(self):
        for args, output in ((["bogus"], INVALID + BOGUS_HINT),
                             (["-user"], INVALID + "-user" + EXPECTED.NEEDS_A_VALUE),
                             (["-target", "../../etc"], INVALID + '-target "../../etc"' + EXPECTED.NOT_A_TARGET),
                             (["-s", "bogus"], ""),
                             (["-s", "-target", "a/b"], ""),
                             (["-SMPJTB", "-user"], "")):
            expect_run(cvtest.run(self.build, args), 140, output)

    def silent_without_target_leaves_no_trace(self):
        with tempfile.TemporaryDirectory() as base:
            for mode in ("-s", "-SMPJTB"):
                result = cvtest.run(self.build, [mode, "-user", "u", "-passwd", "p", "-file", "fw.bin", "-l", base])
                expect_run(result, 141, "")
                expect(os.listdir(base) == [], "no log directory", os.listdir(base))

    def quiet_run_ends_at_the_refused_connection(self):
        with tempfile.TemporaryDirectory() as base:
            for mode, target in (("-s", "127.0.0.205"), ("-SMPJTB", "127.0.0.206")):
                result = cvtest.run(self.build, [mode, "-d", "-target", target, "-user", "u", "-passwd", "Pw-quiet1",
                                                 "-l", base])
                expect_run(result, 101, "")
                log = log_of(base, target)
                expect(log is not None and EXPECTED.CONNECTING + "\n" in log, "connecting line logged", log)
                expect("ROLLKIT_CV_ERR:" in log and "finished successfully" not in log, "failure logged", log)
                expect("Pw-quiet1" not in log, "the password never reaches the log", log)

    def piped_input_fails_every_prompt(self):
        with tempfile.TemporaryDirectory() as base:
            answers = os.path.join(base, "answers.txt")
            with open(answers, "w") as f:
                f.write("127.0.0.201\r\nfw.bin\r\nadmin\r\nsecret\r\n")
            expect_run(cvtest.run(self.build, ["-l", base], stdin=answers), 166,
                       BANNER + "CV network address:\n" + error_line(4166, TERMINAL_ERROR) + NO_TERMINAL_HINT)
            expect(sorted(os.listdir(base)) == ["answers.txt"], "no log before the target is known")
            result = cvtest.run(self.build, ["-target", "127.0.0.201", "-l", base], stdin=answers)
            expect_run(result, 166, BANNER + "Firmware filename:\n" + error_line(4166, TERMINAL_ERROR) + NO_TERMINAL_HINT)
            log = log_of(base, "127.0.0.201")
            expect(log is not None and ("ROLLKIT_CV_ERR:4166:" + TERMINAL_ERROR + "\n") in log, "logged", log)

    def prompts_take_typed_corrected_and_masked_input(self):
        with tempfile.TemporaryDirectory() as base:
            script = [("CV network address:", b"127.0.0.2x"), ("127.0.0.2x", cvtest.DELETE),
                      ("\b \b", b"1"), ("1", cvtest.ARROW_LEFT), ("", b"5"), ("5", cvtest.ENTER),
                      ("Firmware filename:", b"fw.bin\r"), ("Username:", b"admin\r"),
                      ("Password:", b"s3c"), ("***", cvtest.DELETE), ("\b \b", b"x\r")]
            result = cvtest.run_pty(self.build, ["-l", base], script)
            expect_run(result, 101)
            out = result.output
            expect(out.startswith(BANNER + "CV network address:127.0.0.2x\b \b15\n"), "address echo", result)
            expect("Firmware filename:fw.bin\nUsername:admin\nPassword:***\b \b*\n" in out, "echo", result)
            expect("s3" not in out, "the password is never echoed", result)
            expect("\n" + EXPECTED.CONNECTING + "\n\n" in out and "successfully" not in out,
                   "connecting line, no success", result)
            log = log_of(base, "127.0.0.215")
            expect(log is not None, "log directory named after the corrected target", os.listdir(base))
            expect(EXPECTED.CONNECTING + "\n" in log, "connecting line logged", log)
            expect("s3x" not in log, "the password never reaches the log", log)
            expect(result.settings_after == result.settings_before, "terminal settings kept")

    def empty_line_cancels_without_asking_again(self):
        with tempfile.TemporaryDirectory() as base:
            result = cvtest.run_pty(self.build, ["-target", "127.0.0.202", "-file", "fw.bin", "-l", base],
                                    [("Username:", cvtest.ENTER)])
            expect_run(result, 120, BANNER + "Username:\n" + TERMINATED)
            log = log_of(base, "127.0.0.202")
            expect(log is not None and log.endswith(EXPECTED.TERMINATED_ENTRY + "\n"), "logged", log)

    def ctrl_c_at_the_first_prompt(self):
        with tempfile.TemporaryDirectory() as base:
            result = cvtest.run_pty(self.build, ["-l", base], [("CV network address:", b"127" + cvtest.CTRL_C)])
            expect_run(result, 120, BANNER + "CV network address:127\n" + TERMINATED)
            expect(os.listdir(base) == [], "reported on the console only", os.listdir(base))

    def invalid_target_at_the_prompt(self):
        with tempfile.TemporaryDirectory() as base:
            result = cvtest.run_pty(self.build, ["-l", base], [("CV network address:", b"../x\r")])
            expect_run(result, 140, BANNER + "CV network address:../x\n" + INVALID + '"../x"' + EXPECTED.NOT_A_TARGET)
            expect(os.listdir(base) == [], "no directory made from the name", os.listdir(base))

    def signal_during_a_prompt(self, signal_number, target):
        seen = {}

        def interrupt(proc):
            with open("/proc/%d/cmdline" % proc.pid, "rb") as f:
                seen["cmdline"] = f.read()
            seen["raw"] = not (proc.terminal_settings()[3] & termios.ICANON)
            proc.send_signal(signal_number)

        with tempfile.TemporaryDirectory() as base:
            args = ["-target", target, "-file", "fw.bin", "-passwd", "Hidden-pw1", "-l", base]
            result = cvtest.run_pty(self.build, args, [("Username:", b"ad"), ("ad", interrupt)])
            expect_run(result, 120, BANNER + "Username:ad" + TERMINATED)
            expect(seen.get("raw"), "the prompt had the terminal in raw mode", seen)
            expect(result.settings_after == result.settings_before, "terminal settings restored", result)
            expect(b"Hidden-pw1" not in seen["cmdline"] and b"-passwd" in seen["cmdline"],
                   "password hidden from the process list", seen)
            log = log_of(base, target)
            expect(log is not None and log.endswith(EXPECTED.TERMINATED_ENTRY + "\n"), "logged", log)

    def planted_log_entries_are_refused(self):
        # Entries an unprivileged user could have made on the log path; the victim is root's alone.
        def link_log(directory, victim):
            os.makedirs(directory)
            os.symlink(victim, os.path.join(directory, "cv.log"))
            os.lchown(os.path.join(directory, "cv.log"), NOBODY, NOBODY)

        def link_qz(directory, victim):
            base = directory.split("/qz/")[0]
            os.makedirs(os.path.join(base, "elsewhere"))
            os.symlink(os.path.join(base, "elsewhere"), os.path.join(base, "qz"))
            os.lchown(os.path.join(base, "qz"), NOBODY, NOBODY)

        def foreign_directory(directory, victim):
            os.makedirs(directory)
            os.chown(directory, NOBODY, NOBODY)

        def group_writable(directory, victim):
            os.makedirs(directory)
            os.chmod(os.path.dirname(directory), 0o770)

        # Each refusal is followed by the directory at fault (below the base) and why.
        for plant, target, named_file, at_fault, reason in (
                (link_log, "127.0.0.209", True, "qz/log/127.0.0.209", "cv.log: " + EXPECTED.SYMBOLIC_LINK),
                (link_qz, "127.0.0.210", False, "qz", EXPECTED.SYMBOLIC_LINK),
                (foreign_directory, "127.0.0.211", False, "qz/log/127.0.0.211", EXPECTED.NOT_ROOTS),
                (group_writable, "127.0.0.212", False, "qz/log", EXPECTED.WRITABLE_BY_OTHERS)):
            with tempfile.TemporaryDirectory() as base:
                victim = os.path.join(base, "victim")
                with open(victim, "w") as f:
                    f.write("root only\n")
                os.chmod(victim, 0o600)
                directory = log_directory(base, target)
                plant(directory, victim)
                named = os.path.join(directory, "cv.log") if named_file else directory
                result = cvtest.run(self.build, ["-target", target, "-user", "u", "-passwd", "p", "-file", "fw.bin",
                                                 "-l", base])
                expect_run(result, 167, BANNER + error_line(4167, EXPECTED.LOG_FILE_FAILED_IN + named) +
                           EXPECTED.DIRECTORY_HINT + os.path.join(base, at_fault) + ": " + reason + "\n\n")
                with open(victim) as f:
                    expect(f.read() == "root only\n", "victim untouched by " + plant.__name__)
                expect(os.stat(victim).st_mode & 0o7777 == 0o600, "victim mode kept by " + plant.__name__)
                if plant is link_qz:
                    expect(os.listdir(os.path.join(base, "elsewhere")) == [], "nothing made through the link")

    def log_modes_ignore_the_umask(self):
        for mask, target in ((0o000, "127.0.0.213"), (0o022, "127.0.0.214")):
            with tempfile.TemporaryDirectory() as base:
                result = cvtest.run(self.build, ["-s", "-target", target, "-user", "u", "-passwd", "p",
                                                 "-file", "fw.bin", "-l", base], umask=mask)
                expect_run(result, 101, "")
                modes = {name: os.stat(os.path.join(base, name)).st_mode & 0o7777
                         for name in ("qz", "qz/log", "qz/log/" + target, "qz/log/%s/cv.log" % target)}
                expect(modes == {"qz": 0o750, "qz/log": 0o750, "qz/log/" + target: 0o750,
                                 "qz/log/%s/cv.log" % target: 0o640}, "modes with umask %03o" % mask, modes)

    def sigint_during_a_prompt(self):
        self.signal_during_a_prompt(signal.SIGINT, "127.0.0.203")

    def sigterm_during_a_prompt(self):
        self.signal_during_a_prompt(signal.SIGTERM, "127.0.0.204")

    def sighup_during_a_prompt(self):
        self.signal_during_a_prompt(signal.SIGHUP, "127.0.0.207")

    def sigquit_during_a_prompt(self):
        self.signal_during_a_prompt(signal.SIGQUIT, "127.0.0.208")


def scenario(name):
    """The check of that name as a scenario of the shared runner."""
    def play(args, check):
        getattr(Checks(os.path.abspath(args.build_dir)), name)()
    play.__name__ = name
    return play


def main():
    names = [n for n in dir(Checks) if not n.startswith("_") and n != "signal_during_a_prompt"]
    return run_scenarios(__doc__, [scenario(n) for n in names])


if __name__ == "__main__":
    sys.exit(main())
