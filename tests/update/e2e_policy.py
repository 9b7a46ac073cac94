#!/usr/bin/env python3
"""The checks before anything is flashed, run with the real cvupgrade against the
emulated controller: the image file, the enclosure summary, the version policy and
the yes/no confirmation typed on a pseudo-terminal."""
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

import cvtest  # noqa: E402
from cvtest import EXPECTED, Emulator, Run, enclosure, has_stamped_line, make_image, run_scenarios  # noqa: E402

IMAGES = tempfile.mkdtemp(prefix="cv-e2e-images-")
# Long enough that a run which goes on after the question sees the flash during its 10-second watch.
FLASH_UNDER_WAY = {"flashRunningAtStartMs": 120000, "timing": {"flashStepMs": 1000, "flashSteps": 100}}


def image(name, **layout):
    return make_image.write(os.path.join(IMAGES, name), **layout)


def answer(keys):
    # Typed once the prompt has the terminal in raw mode, as run_pty types every key.
    return [(EXPECTED.YES_NO, keys)]


def asked(args, check, address, keys, scenario, options):
    run = Run(args, address)
    with Emulator(run.address, scenario, args.build_dir):
        result = cvtest.run_pty(args.build_dir, run.options(options), script=answer(keys), timeout=90)
    check.true("enclosure summary shown", EXPECTED.ENCLOSURE_HEAD + "\n" in result.output, result.output)
    return run, result


def cancelled(check, run, result, echoed):
    question = EXPECTED.UPGRADE_QUESTION + "3.60" + EXPECTED.PROCEED_TO_UPGRADE + EXPECTED.YES_NO
    check.equal("exit status", result.status, 120)
    check.true("question and echo", question + echoed + "\n" in result.output, result.output)
    check.true("console error", result.output.endswith(EXPECTED.TERMINATED), result.output)
    check.true("log error", EXPECTED.TERMINATED_ENTRY in run.log())


def answer_no(args, check):
    run, result = asked(args, check, "127.0.0.108", b"no\r", enclosure(), ["-file", image("no.bin")])
    cancelled(check, run, result, "no")


def answer_ctrl_c(args, check):
    run, result = asked(args, check, "127.0.0.109", cvtest.CTRL_C, enclosure(), ["-file", image("ctrl-c.bin")])
    cancelled(check, run, result, "")


def answer_yes_with_version_as_typed(args, check):
    # Built from the code, 3.05 would read "3. 5"; the question shows the option as typed.
    run, result = asked(args, check, "127.0.0.110", b"Yes\r", enclosure("3.00", "3.00", **FLASH_UNDER_WAY),
                        ["-file", image("yes.bin", version="3.05"), "-version", "3.05"])
    check.true("question", EXPECTED.UPGRADE_QUESTION + "3.05" + EXPECTED.PROCEED_TO_UPGRADE + EXPECTED.YES_NO +
               "Yes\n" in result.output, result.output)
    # Past the question the run watches for a flash under way, and finds the one the emulator plays.
    check.equal("exit status", result.status, 81)
    check.true("log entry", "ROLLKIT_CV_ERR:4081:" in run.log(), run.log())


def silent_refusal(args, check, address, scenario, layout, status, logged):
    run = Run(args, address)
    with Emulator(run.address, scenario, args.build_dir):
        result = cvtest.run(args.build_dir, run.options(["-s", "-file", image(address + ".bin", **layout)]),
                            timeout=60)
    check.equal("exit status", result.status, status)
    check.equal("console", result.output, "")
    check.true("log entry", logged in run.log(), run.log())
    return run


def unsupported_target(args, check):
    silent_refusal(args, check, "127.0.0.111", enclosure("2.25", "2.25"), {"version": "2.2f"}, 166,
                   "ROLLKIT_CV_ERR:4166:" + EXPECTED.UNSUPPORTED_VERSION + "2.2f" + EXPECTED.NOT_SUPPORTED)


def same_version(args, check):
    silent_refusal(args, check, "127.0.0.112", enclosure("3.60", "3.60"), {"version": "3.60"}, 60,
                   "ROLLKIT_CV_ERR:4060:" + EXPECTED.SAME_VERSION_MESSAGE)


def newer_installed(args, check):
    silent_refusal(args, check, "127.0.0.113", enclosure("3.70", "3.70"), {"version": "3.60"}, 80,
                   "ROLLKIT_CV_ERR:4080:" + EXPECTED.NEWER_INSTALLED_MESSAGE)


def newer_active_older_standby(args, check):
    # The Standby in bay 2 needs the upgrade, which clears the mark of the newer Active: no refusal.
    silent_refusal(args, check, "127.0.0.114", enclosure("3.70", "3.50", **FLASH_UNDER_WAY), {"version": "3.60"}, 81,
                   "ROLLKIT_CV_ERR:4081:")


def forced_rewrite_named(args, check):
    run = Run(args, "127.0.0.115")
    with Emulator(run.address, enclosure("3.60", "3.60", **FLASH_UNDER_WAY), args.build_dir):
        result = cvtest.run(args.build_dir, run.options(["-s", "-f", "-version", "3.60",
                                                        "-file", image("forced.bin", version="3.60")]),
                            timeout=60)
    check.equal("exit status", result.status, 81)
    log = run.log()
    check.true("same-version line", has_stamped_line(log, EXPECTED.SAME_RUNNING), log)
    check.true("forced line", has_stamped_line(log, EXPECTED.REWRITE_FORCED), log)


def session_on_standby(args, check):
    run = Run(args, "127.0.0.116")
    with Emulator(run.address, enclosure(answeringBay=2), args.build_dir):
        result = cvtest.run(args.build_dir, run.options(["-file", image("standby.bin")]), timeout=60)
    check.equal("exit status", result.status, 162)
    summary = result.output.find(EXPECTED.ENCLOSURE_HEAD + "\n==============================\nRack Name: ")
    refusal = result.output.find("\nError: 4162: " + EXPECTED.NOT_ON_ACTIVE_MESSAGE + "\n\n")
    check.true("summary before the refusal", 0 <= summary < refusal, result.output)
    check.true("Standby section", EXPECTED.STANDBY_SECTION + "Bay Number: 2\n" in result.output, result.output)


def unreadable_images(args, check):
    missing = os.path.join(IMAGES, "missing.bin")
    short = image("short.bin", truncate=212)
    # The version bytes are there, but the block the header declares runs past the end of the file.
    beyond = image("beyond.bin", block_size=40, truncate=213 + 120 + 20)
    # Nobody writes to it: the run must refuse it at once rather than wait at the open.
    fifo = os.path.join(IMAGES, "image.fifo")
    os.mkfifo(fifo)
    # A file that cannot be opened is the command layer's 1010; every other image fault is 4166.
    cases = [(missing, 1010, EXPECTED.FILE_INACCESSIBLE_MESSAGE + missing),
             (short, 4166, EXPECTED.IMAGE_UNREADABLE_MESSAGE + short),
             (beyond, 4166, EXPECTED.IMAGE_UNREADABLE_MESSAGE + beyond),
             (fifo, 4166, EXPECTED.IMAGE_UNREADABLE_MESSAGE + fifo),
             (image("format3.bin", format_byte=3), 4166, EXPECTED.IMAGE_UNOFFICIAL_MESSAGE),
             # Read as major * 256 + minor, this would wrap into the code of 3.60.
             (image("wrapping.bin", version="2.160"), 4166, EXPECTED.IMAGE_UNOFFICIAL_MESSAGE)]
    run = Run(args, "127.0.0.117")
    with Emulator(run.address, enclosure(), args.build_dir):
        for path, code, message in cases:
            result = cvtest.run(args.build_dir, run.options(["-file", path]), timeout=60)
            check.equal("exit status for " + path, result.status, 166)
            check.true("message for " + path,
                       result.output.endswith("\nError: %d: %s\n\n" % (code, message)), result.output)


def version_mismatch(args, check):
    run = Run(args, "127.0.0.118")
    with Emulator(run.address, enclosure(), args.build_dir):
        older = image("v350.bin", version="3.50")
        result = cvtest.run(args.build_dir, run.options(["-s", "-version", "3.60", "-file", older]))
    check.equal("exit status", result.status, 166)
    check.true("log entry", EXPECTED.VERSION_MISMATCH_ENTRY in run.log(), run.log())


SCENARIOS = [answer_no, answer_ctrl_c, answer_yes_with_version_as_typed, unsupported_target, same_version,
             newer_installed, newer_active_older_standby, forced_rewrite_named, session_on_standby,
             unreadable_images, version_mismatch]

if __name__ == "__main__":
    status = run_scenarios(__doc__, SCENARIOS)
    shutil.rmtree(IMAGES, ignore_errors=True)
    sys.exit(status)
