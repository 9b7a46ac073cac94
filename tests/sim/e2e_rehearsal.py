#!/usr/bin/env python3
"""The rehearsal of docs/emulator.md ("Rehearsing an update by hand"), run as a reader would
paste it: the commands are read from the document when the test runs, so that the document
and the test cannot drift apart, and run by bash as root on a terminal in the source root,
with the answer "yes" typed at the confirmation. The outcome is what the document promises:
an update that ends with exit status 20 and the success line, its log under /tmp/cvlogs, a
second run with -d that shows both controllers at 3.60, and an emulator that the document's
stop step ends.

Three things make the paste safe to run beside other tests, and change none of its bytes:
- the network namespace of the test (CTest gives each test its own), so 127.0.0.2:443 is the
  test's alone;
- a private /tmp: a fresh directory is bound over /tmp in a mount namespace of the run, so
  /tmp/fw-3.60.bin, /tmp/enclosure.json, /tmp/cvlogs and /tmp/cvemu.log meet neither another
  test nor a user's files (the source and build trees stay visible when they lie in /tmp);
- the build line: "cmake -S . -B build && cmake --build build ..." configures and builds the
  tree that this suite tests, while other tests read it. It is no no-op even on an
  up-to-date tree: the configure step rewrites about a hundred of the tree's files (the
  makefiles, CPackConfig.cmake that the package test reads) and empties the dependency lists
  of the test programs. So in the mount namespace the tree is covered by an overlay whose
  upper layer is a scratch directory: the paste sees the tree at its own path (cmake insists:
  the paths are in its cache) and whatever it writes stays in the scratch layer. A symbolic
  link to the tree would not do: cmake takes the link's path for the build directory and
  rewrites the tree's makefiles in place with that path. A tree that the build line had
  to rebuild fails the test: the rehearsal would then not have run the programs under test.
The document's "build" is <source>/build; a suite run in another build tree skips this test."""
import argparse
import os
import re
import shutil
import socket
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

import cvtest  # noqa: E402

SECTION = "## Rehearsing an update by hand"
ADDRESS = "127.0.0.2"
NEW_VERSION = "3.60"
SKIPPED = 77
# One whole update: the build line's configure step, the 10-second watch, the flash and the
# 80-second wait after it, then the discovery run.
TIMEOUT = 900

# Sets up the private view of the file system, then runs the rehearsal in a shell of its own
# in the source root. Arguments: source, build tree, the directory to show as /tmp, the
# overlay's scratch directory, the rehearsal script.
PRIVATE_VIEW = r"""
set -eu
source=$1 build=$2 tmp=$3 layer=$4
mkdir "$layer/upper" "$layer/work"
mount -t overlay cv-rehearsal-build -o "lowerdir=$build,upperdir=$layer/upper,workdir=$layer/work" "$build"
for tree in "$source" "$build"; do
  case $tree in
    /tmp/*) mkdir -p "$tmp/${tree#/tmp/}" && mount --rbind "$tree" "$tmp/${tree#/tmp/}" ;;
  esac
done
mount --rbind "$tmp" /tmp
cd "$source"
exec bash -c "$5"
"""

# Between the document's blocks: each block's exit status (that of its last command). At the
# end, how the emulator that the document started in the background ended: its stop step has
# ten seconds; an emulator still running then is killed, which the test sees as status 137.
BLOCK_END = "printf 'rehearsal: block %d ended with status %%d\\n' \"$?\" >&2\n"
EMULATOR_END = r"""emulator=$!
for _ in $(seq 100); do kill -0 "$emulator" 2>/dev/null || break; sleep 0.1; done
kill -0 "$emulator" 2>/dev/null && kill -KILL "$emulator"
wait "$emulator"
printf 'rehearsal: emulator ended with status %d\n' "$?" >&2
"""
BLOCK_STATUS = re.compile(r"(?m)^rehearsal: block (\d+) ended with status (\d+)$")
EMULATOR_STATUS = re.compile(r"(?m)^rehearsal: emulator ended with status (\d+)$")


def rehearsal_blocks(document):
    """The fenced blocks of the rehearsal section, in order, each as its text."""
    start = document.find("\n" + SECTION + "\n")
    if start < 0:
        raise SystemExit("docs/emulator.md has no section %r" % SECTION)
    end = document.find("\n## ", start + 1)
    section = document[start:end if end >= 0 else len(document)]
    return re.findall(r"(?ms)^```\n(.*?)^```$", section)


def rehearsal_script(blocks):
    script = ""
    for number, block in enumerate(blocks, 1):
        script += block + BLOCK_END % number
    return script + EMULATOR_END


def refused(address):
    try:
        socket.create_connection((address, 443), timeout=3).close()
    except ConnectionRefusedError:
        return True
    return False


def active_and_standby_versions(report):
    root = ElementTree.fromstring(report)
    return [root.findtext(bay + "/FwVersion") for bay in ("ActiveCVInfo", "StandByCVInfo")]


def check_outcome(check, result, blocks, tmp):
    transcript = result.output
    check.true("finished in time", not result.timed_out, "transcript:\n%s\nstderr:\n%s" % (transcript, result.stderr))
    statuses = [int(status) for _, status in BLOCK_STATUS.findall(result.stderr)]
    check.equal("blocks run", len(statuses), len(blocks))
    check.equal("the update's exit status", statuses[:1], [20])
    check.true("success line", "\n" + cvtest.EXPECTED.UPDATE_FINISHED + "\n" in transcript, transcript)
    check.equal("the stop step's status", statuses[-1:], [0])

    directory = os.path.join(tmp, "cvlogs", "qz", "log", ADDRESS)
    log_path = os.path.join(directory, "cv.log")
    check.true("log under /tmp/cvlogs", os.path.isfile(log_path), log_path)
    if os.path.isfile(log_path):
        with open(log_path, encoding="utf-8") as f:
            log = f.read()
        entries = cvtest.stamped_entries(log)
        finished, discovered = cvtest.EXPECTED.UPDATE_FINISHED, cvtest.EXPECTED.DISCOVERY_FINISHED
        check.true("the update logged as finished", finished in entries, log)
        check.true("the discovery run logged after it",
                   finished in entries and discovered in entries[entries.index(finished):], log)

    report_path = os.path.join(directory, "cvdata.xml")
    check.true("discovery file", os.path.isfile(report_path), report_path)
    if os.path.isfile(report_path):
        with open(report_path, encoding="utf-8") as f:
            report = f.read()
        check.equal("versions in the discovery file", active_and_standby_versions(report), [NEW_VERSION] * 2)
        # The report the second run shows on the terminal is the one it wrote.
        check.true("discovery report on the terminal", report in transcript, transcript)

    emulator = EMULATOR_STATUS.findall(result.stderr)
    check.equal("the emulator's exit status after the stop step", emulator, ["0"])
    with open(os.path.join(tmp, "cvemu.log"), encoding="utf-8", errors="replace") as f:
        emulator_log = f.read()
    check.true("the emulator stopped on SIGTERM", "cvemu: stopping on signal SIGTERM" in emulator_log, emulator_log)
    check.true("nothing listens on %s:443 any more" % ADDRESS, refused(ADDRESS))


def check_tree_untouched(check, layer):
    """What the build line wrote went to the overlay; the programs of the rehearsal must be
    those of the tree under test, not ones it had to build again."""
    rebuilt = [name for name in ("cvupgrade", os.path.join("sim", "cvemu"))
               if os.path.lexists(os.path.join(layer, "upper", name))]
    check.equal("programs rebuilt by the build line (the tree under test is out of date)", rebuilt, [])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--source-dir", required=True)
    args = parser.parse_args()
    source = os.path.realpath(args.source_dir)
    build = os.path.realpath(args.build_dir)
    if build != os.path.join(source, "build"):
        print("skipped: the rehearsal builds and runs <source>/build; this suite tests %s" % build)
        return SKIPPED

    with open(os.path.join(source, "docs", "emulator.md"), encoding="utf-8") as f:
        blocks = rehearsal_blocks(f.read())
    check = cvtest.Check("rehearsal")
    check.true("the section holds the update block and the -d and stop block", len(blocks) == 2, blocks)

    tmp = tempfile.mkdtemp(prefix="cv-rehearsal-tmp-")
    os.chmod(tmp, 0o1777)
    layer = tempfile.mkdtemp(prefix="cv-rehearsal-layer-")
    try:
        command = ["unshare", "--mount", "--propagation", "private", "bash", "-c", PRIVATE_VIEW,
                   "cv-rehearsal", source, build, tmp, layer, rehearsal_script(blocks)]
        result = cvtest.run_pty_command(command, [("(yes/no) ", b"yes" + cvtest.ENTER)], timeout=TIMEOUT)
        check_outcome(check, result, blocks, tmp)
        check_tree_untouched(check, layer)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
        shutil.rmtree(layer, ignore_errors=True)

    for failure in check.failures:
        print("FAIL: " + failure)
    print("%s: %s" % ("FAIL" if check.failures else "ok", check.name))
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
