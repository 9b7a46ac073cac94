#!/usr/bin/env python3
"""The upload rate the real cvupgrade shows, against an emulated controller
that takes the image no faster than a fixed rate: from the first second of the
upload on, the "i cv ft" lines of deployment mode and the rate on the
interactive progress bar stay within 20 per cent of that rate. Each run is
ended once the upload is over."""
import os
import re
import signal
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

import cvtest  # noqa: E402
from cvtest import EXPECTED, Emulator, Run, enclosure, expect, make_image, run_scenarios  # noqa: E402

RATE = 4 << 20  # bytes per second the controller takes
IMAGE_BYTES = 24 << 20
TOLERANCE = 0.2
BAR = re.compile(b"\r" + re.escape(EXPECTED.UPLOAD_LABEL.encode()) + rb"\[[# ]*\] +(\d+)% +(\d+) KB/sec")


def scenario():
    return enclosure(standby=None, timing={"uploadBytesPerSecond": RATE})


def image():
    return make_image.write(os.path.join(tempfile.mkdtemp(prefix="cv-e2e-rate-"), "fw.bin"), version="3.60",
                            payload=IMAGE_BYTES)


def within_tolerance(kilobytes_per_second):
    expected = RATE / 1024
    return abs(kilobytes_per_second - expected) <= TOLERANCE * expected


def deployment_lines(args, check):
    """The "i cv ft" lines, timed as they arrive: those a second or more after
    the first one carry the controller's rate."""
    address = "127.0.0.159"
    with Emulator(address, scenario(), args.build_dir):
        run = Run(args, address)

        def stop_after_the_upload(proc, line):
            if line == "i cv fs":
                proc.send_signal(signal.SIGTERM)

        _, lines = cvtest.run_lines(args.build_dir, ["-SMPJTB", "-file", image()] + run.options([]),
                                    stop_after_the_upload, timeout=120)
        ends = [index for index, (_, line) in enumerate(lines) if line == "i cv fs"]
        expect(ends, "the upload ran to its end", lines)
        # Lines after the end of the upload, written before the signal arrived, are not the upload's.
        lines = lines[:ends[0] + 1]
        uploads = [(moment, line) for moment, line in lines if line.startswith("i cv ft ")]
        expect(uploads, "upload lines", lines)
        first = uploads[0][0]
        settled = [(moment - first, int(line.split()[4])) for moment, line in uploads if moment - first >= 1.0]
        expect(len(settled) >= 5, "lines after the first second", uploads)
        wrong = [(round(after, 2), rate) for after, rate in settled if not within_tolerance(rate)]
        check.equal("rates off by more than 20% after the first second (seconds, KB/s)", wrong, [])


def progress_bar(args, check):
    """The bar's rate, by its percentage: the controller has taken a second's
    worth of bytes at a sixth of this image, and a quarter leaves room for the
    bytes the connection holds on the way."""
    address = "127.0.0.166"
    with Emulator(address, scenario(), args.build_dir):
        run = Run(args, address)
        stop = (EXPECTED.STARTING_UPDATE, lambda proc: os.killpg(proc.pid, signal.SIGTERM))
        result = cvtest.run_pty(args.build_dir, ["-file", image()] + run.options([]),
                                script=[("(yes/no) ", b"yes\r"), stop], timeout=120)
        bars = [(int(percent), int(rate)) for percent, rate in BAR.findall(result.raw)]
        settled = [(percent, rate) for percent, rate in bars if percent >= 25 and percent < 100]
        expect(len(settled) >= 5, "bars after the first second", result)
        wrong = [(percent, rate) for percent, rate in settled if not within_tolerance(rate)]
        check.equal("rates off by more than 20% on the bar (percent, KB/s)", wrong, [])


if __name__ == "__main__":
    sys.exit(run_scenarios(__doc__, [deployment_lines, progress_bar]))
