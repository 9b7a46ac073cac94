#!/usr/bin/env python3
"""Fleet update benchmark: the rolling_update playbook of the corvanel.enclosure collection
(real ansible-core, real cvupgrade with its real waits, emulated enclosures) updating four
enclosures from 3.50 to 3.60 in one wave with four forks, against one enclosure alone.
With --sequential it also updates four enclosures with one fork, one after the other.
With --fleet 1,10,50 it updates fleets of those sizes instead, each in one wave with a fork
per enclosure, and prints for each the wall time, the CPU seconds of the playbook and every
cvupgrade it ran, and the peak of their summed resident memory (the emulators not counted in
either), and beside them the emulators' own CPU seconds: they share the machine's cores.

    python3 bench/ansible_fleet_bench.py --build-dir build [--upload-slots 2] [--sequential]
    python3 bench/ansible_fleet_bench.py --build-dir build --upload-slots 0 --fleet 1,10,50

Needs root (port 443), cvemu and ansible-core. A benchmark, not a test: it prints figures
(wall time of each ansible-playbook run) and judges nothing; run it in a network namespace
of its own when other emulators may be listening.
"""
import argparse
import contextlib
import os
import resource
import shutil
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "ansible"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))

from emulator import Emulator  # noqa: E402
from fleet import Fleet  # noqa: E402
from proc_stat import cpu_seconds, stat_fields  # noqa: E402

ADDRESSES = ["127.0.0.181", "127.0.0.182", "127.0.0.183", "127.0.0.184"]
# Fleets of up to 60 enclosures; the emulator's certificate names 127.0.0.1 to 254.
FLEET_ADDRESSES = ["127.0.0.%d" % (100 + i) for i in range(60)]


class MemorySampler:
    """Peak of the summed resident memory of this process's descendants, the emulators left out.
    Sampled every half second from /proc/<pid>/stat alone: the sampler shares the cores with what
    it measures, and its cost grows with the number of processes."""

    def __init__(self, emulator_pids):
        self.peak_kib = 0
        self._emulators = set(emulator_pids)
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()

    def _run(self):
        while not self._stop.wait(0.5):
            self.peak_kib = max(self.peak_kib, self._sample())

    def _sample(self):
        page_kib = os.sysconf("SC_PAGE_SIZE") // 1024
        parents, rss = {}, {}
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) in self._emulators:
                continue
            try:
                fields = stat_fields(int(entry))
                parents[int(entry)] = int(fields[1])
                rss[int(entry)] = int(fields[21]) * page_kib
            except (OSError, ValueError, IndexError):
                continue
        me = os.getpid()
        total = 0
        for pid in rss:
            ancestor = parents.get(pid)
            while ancestor not in (None, 0, 1, me):
                ancestor = parents.get(ancestor)
            if ancestor == me:
                total += rss[pid]
        return total


def timed_update(fleet, build_dir, addresses, forks, upload_slots):
    """Wall time, CPU seconds, peak memory (KiB) and the emulators' CPU seconds of one rolling update
    of fresh enclosures at 3.50."""
    count = len(addresses)
    hosts = {"bench-%d" % i: {"ansible_host": address} for i, address in enumerate(addresses)}
    fleet.write_inventory(hosts, {"cv_password": "admin", "cv_upload_slots": upload_slots})
    with contextlib.ExitStack() as stack:
        emulators = [stack.enter_context(Emulator(address, {}, build_dir)) for address in addresses]
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.monotonic()
        with MemorySampler(emulator.pid for emulator in emulators) as memory:
            run = fleet.playbook("corvanel.enclosure.rolling_update", forks=forks,
                                 extra={"cv_image": fleet.image("3.60"), "cv_version": "3.60", "cv_serial": count})
        elapsed = time.monotonic() - start
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        emulator_cpu = sum(cpu_seconds(emulator.pid) for emulator in emulators)
    if run.status != 0 or run.summary is None or len(run.summary["updated"]) != count:
        raise RuntimeError("the update did not update every enclosure: %r" % run)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return elapsed, cpu, memory.peak_kib, emulator_cpu


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default="build")
    parser.add_argument("--upload-slots", type=int, default=2)
    parser.add_argument("--sequential", action="store_true", help="also four enclosures with one fork")
    parser.add_argument("--fleet", help="fleet sizes, e.g. 1,10,50 (at most %d)" % len(FLEET_ADDRESSES))
    args = parser.parse_args()
    source_dir = os.path.join(HERE, "..")
    work = tempfile.mkdtemp(prefix="fleet-bench-")
    try:
        fleet = Fleet(args.build_dir, source_dir, work)
        if args.fleet:
            cases = [("%d enclosures, %d forks" % (n, n), FLEET_ADDRESSES[:n], n)
                     for n in (int(word) for word in args.fleet.split(","))]
        else:
            cases = [("1 enclosure, 1 fork", ADDRESSES[:1], 1), ("4 enclosures, 4 forks, one wave", ADDRESSES, 4)]
            if args.sequential:
                cases.append(("4 enclosures, 1 fork", ADDRESSES, 1))
        print("upload slots: %d" % args.upload_slots)
        for label, addresses, forks in cases:
            seconds, cpu, peak, emulator_cpu = timed_update(fleet, args.build_dir, addresses, forks,
                                                            args.upload_slots)
            print("%-34s %7.1f s wall %8.1f s CPU %9.1f MiB peak %8.1f s emulators' CPU"
                  % (label, seconds, cpu, peak / 1024.0, emulator_cpu), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
