#!/usr/bin/env python3
"""Fleet update benchmark: the rolling_update playbook of the corvanel.enclosure collection
(real ansible-core, real cvupgrade with its real waits, emulated enclosures) updating four
enclosures from 3.50 to 3.60 in one wave with four forks, against one enclosure alone.
With --sequential it also updates four enclosures with one fork, one after the other.

    python3 bench/ansible_fleet_bench.py --build-dir build [--upload-slots 2] [--sequential]

Needs root (port 443), cvemu and ansible-core. A benchmark, not a test: it prints figures
(wall time of each ansible-playbook run) and judges nothing; run it in a network namespace
of its own when other emulators may be listening.
"""
import argparse
import contextlib
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "ansible"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))

from emulator import Emulator  # noqa: E402
from fleet import Fleet  # noqa: E402

ADDRESSES = ["127.0.0.181", "127.0.0.182", "127.0.0.183", "127.0.0.184"]


def timed_update(fleet, build_dir, count, forks, upload_slots):
    """Wall time of one rolling update of `count` fresh enclosures at 3.50."""
    hosts = {"bench-%d" % i: {"ansible_host": address} for i, address in enumerate(ADDRESSES[:count])}
    fleet.write_inventory(hosts, {"cv_password": "admin", "cv_upload_slots": upload_slots})
    with contextlib.ExitStack() as stack:
        for address in ADDRESSES[:count]:
            stack.enter_context(Emulator(address, {}, build_dir))
        start = time.monotonic()
        run = fleet.playbook("corvanel.enclosure.rolling_update", forks=forks,
                             extra={"cv_image": fleet.image("3.60"), "cv_version": "3.60", "cv_serial": count})
        elapsed = time.monotonic() - start
    if run.status != 0 or run.summary is None or len(run.summary["updated"]) != count:
        raise RuntimeError("the update did not update every enclosure: %r" % run)
    return elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default="build")
    parser.add_argument("--upload-slots", type=int, default=2)
    parser.add_argument("--sequential", action="store_true", help="also four enclosures with one fork")
    args = parser.parse_args()
    source_dir = os.path.join(HERE, "..")
    work = tempfile.mkdtemp(prefix="fleet-bench-")
    try:
        fleet = Fleet(args.build_dir, source_dir, work)
        cases = [("1 enclosure, 1 fork", 1, 1), ("4 enclosures, 4 forks, one wave", 4, 4)]
        if args.sequential:
            cases.append(("4 enclosures, 1 fork", 4, 1))
        print("upload slots: %d" % args.upload_slots)
        for label, count, forks in cases:
            seconds = timed_update(fleet, args.build_dir, count, forks, args.upload_slots)
            print("%-34s %7.1f s wall" % (label, seconds), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
