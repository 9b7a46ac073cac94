"""Runs the corvanel.enclosure collection with the real ansible-core against emulated enclosures
(python3 standard library only). Shared by the end-to-end test and the fleet benchmark.

    fleet = Fleet(build_dir, source_dir, work)      # builds and installs the collection
    fleet.write_inventory({"enc-a": {"ansible_host": "127.0.0.171"}}, {"cv_password": "..."})
    run = fleet.playbook("corvanel.enclosure.rolling_update", "--check", extra={"cv_version": "3.60"})
    run.status, run.output, run.recap["enc-a"]["changed"]
"""
import glob
import json
import os
import re
import shutil
import stat
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

import cvrun  # noqa: E402
import make_image  # noqa: E402

RECAP_LINE = re.compile(r"^(\S+)\s+:\s+((?:\w+=\d+\s*)+)$")
PLAYBOOK_TIMEOUT = 900

# Notes every command line the modules run, whether the password came through the environment
# and which process started it (the controller's worker, or a module's Python), then runs the
# real program.
WRAPPER = """#!/bin/sh
printf '%s\\n' "$*" >> '{argv_log}'
if [ -n "$CV_PASSWORD" ]; then echo password-in-environment >> '{env_log}'; fi
read -r parent < /proc/$PPID/comm
printf '%s\\n' "$parent" >> '{parent_log}'
exec '{program}' "$@"
"""


def ansible_interpreter():
    """The Python that runs ansible-playbook, as on an installed control node; the modules run
    under it without interpreter discovery. This script's own Python when that is not plain."""
    program = shutil.which("ansible-playbook")
    if program:
        with open(program, "rb") as f:
            words = f.readline().decode("utf-8", "replace")[2:].split()
        if words and os.path.isabs(words[0]) and os.path.basename(words[0]).startswith("python"):
            return words[0]
    return sys.executable


class PlaybookRun:
    def __init__(self, status, output, summary):
        self.status = status
        self.output = output
        self.summary = summary
        self.recap = parse_recap(output)

    def __repr__(self):
        return "PlaybookRun(status=%r, output=...%s)" % (self.status, self.output[-3000:])


def _lines(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return f.read().splitlines()


def parse_recap(output):
    """PLAY RECAP counters by host: {"enc-a": {"ok": 3, "changed": 1, ...}}."""
    recap = {}
    if "PLAY RECAP" not in output:
        return recap
    for line in output.split("PLAY RECAP", 1)[1].splitlines():
        match = RECAP_LINE.match(line.strip())
        if match:
            recap[match.group(1)] = dict((k, int(v)) for k, v in
                                         (pair.split("=") for pair in match.group(2).split()))
    return recap


class Fleet:
    def __init__(self, build_dir, source_dir, work):
        self.build_dir = os.path.abspath(build_dir)
        self.source_dir = os.path.abspath(source_dir)
        self.work = work
        with open(os.path.join(work, "ansible.cfg"), "w", encoding="utf-8") as f:
            f.write("[defaults]\n")
        self.collections = os.path.join(work, "collections")
        self.archive = self._build_collection()
        self._install_collection()
        self.log_dir = os.path.join(work, "logs")
        os.mkdir(self.log_dir)
        self.argv_log = os.path.join(work, "cvupgrade-argv.log")
        self.env_log = os.path.join(work, "cvupgrade-env.log")
        self.parent_log = os.path.join(work, "cvupgrade-parent.log")
        self.program = os.path.join(work, "cvupgrade")
        with open(self.program, "w", encoding="utf-8") as f:
            f.write(WRAPPER.format(argv_log=self.argv_log, env_log=self.env_log, parent_log=self.parent_log,
                                   program=os.path.join(self.build_dir, "cvupgrade")))
        os.chmod(self.program, stat.S_IRWXU)
        self.inventory = os.path.join(work, "inventory.json")
        self.ca_file = cvrun.ca_file(self.build_dir)
        self.summary_file = os.path.join(work, "summary.json")

    def environment(self):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("ANSIBLE_") and k not in ("CV_ADDRESS", "CV_USERNAME", "CV_PASSWORD")}
        env.update(ANSIBLE_COLLECTIONS_PATH=self.collections, ANSIBLE_HOME=os.path.join(self.work, "home"),
                   ANSIBLE_LOCAL_TEMP=os.path.join(self.work, "tmp"), ANSIBLE_NOCOLOR="1",
                   ANSIBLE_RETRY_FILES_ENABLED="0", ANSIBLE_HOST_KEY_CHECKING="0",
                   ANSIBLE_CONFIG=os.path.join(self.work, "ansible.cfg"))
        return env

    def _run(self, command, timeout=PLAYBOOK_TIMEOUT):
        completed = subprocess.run(command, cwd=self.work, env=self.environment(), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
        return completed.returncode, completed.stdout.decode("utf-8", "replace")

    def _build_collection(self):
        out = os.path.join(self.work, "dist")
        status, output = self._run(["ansible-galaxy", "collection", "build", "--output-path", out,
                                    os.path.join(self.source_dir, "ansible")])
        archives = glob.glob(os.path.join(out, "corvanel-enclosure-*.tar.gz"))
        if status != 0 or len(archives) != 1:
            raise RuntimeError("ansible-galaxy collection build failed (%d): %s" % (status, output))
        return archives[0]

    def _install_collection(self):
        status, output = self._run(["ansible-galaxy", "collection", "install", "-p", self.collections,
                                    self.archive])
        if status != 0:
            raise RuntimeError("ansible-galaxy collection install failed (%d): %s" % (status, output))

    def doc(self, *args):
        return self._run(["ansible-doc"] + list(args))

    def image(self, version):
        path = os.path.join(self.work, "fw-%s.bin" % version)
        if not os.path.exists(path):
            with open(path, "wb") as f:
                f.write(make_image.build(version))
        return path

    def write_inventory(self, hosts, group_vars=None, group="enclosures"):
        """hosts: {name: host vars}, in order; all of them form the group."""
        common = {"ansible_connection": "local", "ansible_python_interpreter": ansible_interpreter(),
                  "cv_ca_cert": self.ca_file, "cv_log_dir": self.log_dir, "cv_cvupgrade": self.program,
                  "cv_upload_slot_dir": os.path.join(self.work, "upload-slots")}
        common.update(group_vars or {})
        inventory = {group: {"hosts": hosts, "vars": common}}
        with open(self.inventory, "w", encoding="utf-8") as f:
            json.dump(inventory, f)

    def playbook(self, playbook, *args, extra=None, forks=4):
        """Runs a playbook (a path or a collection playbook's name) on the inventory."""
        if os.path.exists(self.summary_file):
            os.remove(self.summary_file)
        variables = {"cv_summary_file": self.summary_file}
        variables.update(extra or {})
        status, output = self._run(["ansible-playbook", "-i", self.inventory, "--forks", str(forks),
                                    "-e", json.dumps(variables), playbook] + list(args))
        summary = None
        if os.path.exists(self.summary_file):
            with open(self.summary_file, encoding="utf-8") as f:
                summary = json.load(f)
        return PlaybookRun(status, output, summary)

    def command_lines(self):
        """Every cvupgrade command line the modules ran so far, and how many had CV_PASSWORD."""
        return _lines(self.argv_log), len(_lines(self.env_log))

    def parents(self):
        """The process name of what started each cvupgrade so far, in order."""
        return _lines(self.parent_log)

    def log_texts(self):
        """Every cv.log under the log directory, by target."""
        texts = {}
        for path in glob.glob(os.path.join(self.log_dir, "qz", "log", "*", "cv.log")):
            with open(path, encoding="utf-8", errors="replace") as f:
                texts[os.path.basename(os.path.dirname(path))] = f.read()
        return texts
