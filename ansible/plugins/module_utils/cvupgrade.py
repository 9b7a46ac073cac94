# Copyright: contributors to the corvanel.enclosure collection
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)
"""Runs cvupgrade for the modules of this collection and reads what it leaves behind."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import ctypes
import errno
import fcntl
import json
import os
import re
import select
import shutil
import signal
import stat
import subprocess
import tempfile
import time
import xml.etree.ElementTree as ET

# The exit statuses documented in cvupgrade's README.
EXIT_MEANINGS = {
    20: "update finished",
    21: "usage text shown, or discovery-only run finished",
    22: "check: the update would run",
    60: "the same version is installed and -f was not given",
    80: "a newer version is installed and -f was not given (also controller errors 216 and 292)",
    81: "another firmware update is running in the enclosure",
    101: "the controller cannot be reached",
    120: "cancelled: Ctrl-C, SIGINT or SIGTERM, an empty answer at a prompt, or an answer other than yes",
    140: "invalid or missing command-line parameter",
    141: "silent or deployment mode without a target",
    160: "the controller refused the user name or password (controller error 150)",
    161: "controller error 8",
    162: "controller error 5, or not logged in to the Active controller",
    164: "a controller did not come back, or refused the password, after its reboot",
    165: "another controller error, or a controller code outside 1 to 999",
    166: "any other failure (image file, checksum, -version mismatch, TLS verification, terminal, connection)",
    167: "the log cannot be written",
    168: "the discovery file cannot be written",
    169: "not run as root",
    170: "a controller runs another version than the image flashed: the flash did not take",
    171: "the result document (-json) cannot be written",
}

UPDATED = 20
DISCOVERY_DONE = 21
WOULD_UPDATE = 22

RESULT_SCHEMA = "cvupgrade-result/1"
VERSION_PATTERN = re.compile(r"^(\d+)\.([0-9A-Fa-f]{2})$")
INSECURE_WARNING = ("validate_certs is false: cvupgrade runs with -insecure and does not check the "
                    "controller's identity; pin its key with pinned_pubkey")

# cvupgrade takes any of these words as an option wherever it stands, also where a value is due
# (every word starting with "-" is refused as a value as well).
SLASH_OPTIONS = frozenset("/" + name for name in (
    "user", "username", "passwd", "version", "help", "h", "?", "temp", "d", "f", "force", "SMPJTB", "file",
    "l", "log", "logdir", "target", "s", "silent", "debug", "reboot", "r", "cacert", "insecure",
    "pinnedpubkey", "check", "json"))

# The deployment line after which the image is uploaded and the flash is requested.
IMAGE_ACCEPTED = "i cv fs"

STOP_WAIT_SECONDS = 10
POLL_SECONDS = 1.0

# Discovery file elements and the names the modules return them under.
CONTROLLER_FIELDS = (
    ("BayNumber", "bay"),
    ("FwVersion", "firmware_version"),
    ("CvName", "name"),
    ("SerialNumber", "serial_number"),
    ("BoardName", "board_name"),
    ("PartNumber", "part_number"),
    ("SparePartNumber", "spare_part_number"),
    ("AssetTag", "asset_tag"),
    ("Manufacturer", "manufacturer"),
    ("OperStatus", "oper_status"),
    ("MacAddress", "mac_address"),
    ("IpAddress", "ip_address"),
    ("NetMask", "netmask"),
    ("NetLinkActive", "link_active"),
    ("LogedInHere", "logged_in_here"),
)
ROLES = (("ActiveCVInfo", "ACTIVE"), ("StandByCVInfo", "STANDBY"))


class CvError(Exception):
    """A run of cvupgrade that did not end as wanted, or a parameter it must not be given."""

    def __init__(self, msg, status=None, message=None, changed=False):
        super(CvError, self).__init__(msg)
        self.msg = msg
        self.status = status
        self.message = message
        self.changed = changed

    def fields(self):
        """What a failed module returns besides msg: the status only when cvupgrade ran."""
        fields = {"cvupgrade_message": self.message, "changed": self.changed}
        if self.status is not None:
            fields.update(status=self.status, status_meaning=status_meaning(self.status))
        return fields


class _Terminated(BaseException):
    """SIGTERM arrived while cvupgrade ran (a BaseException, as KeyboardInterrupt is, so that no
    handler for errors takes it)."""


def connection_argument_spec():
    return dict(
        target=dict(type="str", required=True),
        user=dict(type="str", required=True),
        password=dict(type="str", required=True, no_log=True),
        ca_cert=dict(type="path"),
        pinned_pubkey=dict(type="str"),
        validate_certs=dict(type="bool", default=True),
        log_dir=dict(type="path"),
        cvupgrade=dict(type="path"),
    )


def version_code(text):
    """M.mm as the controllers compare it (3.60 is 0x360); None for anything else."""
    match = VERSION_PATTERN.match(text or "")
    if match is None:
        return None
    return int(match.group(1)) * 256 + int(match.group(2), 16)


def status_meaning(status):
    if status < 0:
        return "killed by signal %d" % -status
    return EXIT_MEANINGS.get(status, "not a documented exit status")


def argument(name, value, path=False):
    """`value` as cvupgrade is to receive it: a path made absolute, and never a word that cvupgrade
    would read as an option instead of the value."""
    checked = [value, os.path.abspath(value)] if path else [value]
    for word in checked:
        if word.startswith("-") or word in SLASH_OPTIONS:
            raise CvError("%s %r would be read by cvupgrade as an option, not as the %s; give another value"
                          % (name, word, name))
    return checked[-1]


def parse_result(text):
    """The result document of a run (cvupgrade -json), with the parts the modules read checked."""
    try:
        document = json.loads(text)
    except ValueError as e:
        raise CvError("the result document cannot be parsed: %s" % e)
    if not isinstance(document, dict) or document.get("schema") != RESULT_SCHEMA:
        raise CvError("the result document is not of schema %s" % RESULT_SCHEMA)
    for key in ("before", "after"):
        controllers = document.get(key)
        if controllers is not None and not (isinstance(controllers, list) and all(
                isinstance(c, dict) and isinstance(c.get("bay"), int) and isinstance(c.get("firmware"), str)
                and isinstance(c.get("role"), str) for c in controllers)):
            raise CvError("the result document's %s is not a list of controllers" % key)
    if not isinstance(document.get("message"), (str, type(None))):
        raise CvError("the result document's message is not a text")
    return document


def document_versions(controllers):
    """Firmware by bay number of a result document's before or after; None where the run did not get."""
    if controllers is None:
        return None
    return dict((str(c["bay"]), c["firmware"]) for c in controllers)


def document_text(controllers):
    """One line per bay of a result document's before or after, for diffs."""
    return "".join("bay %d (%s): %s\n" % (c["bay"], c["role"].upper(), c["firmware"]) for c in controllers)


def parse_discovery(xml_text):
    """The enclosure described by cvdata.xml: rack name and present controllers in bay order."""
    try:
        root = ET.fromstring(xml_text)
    except ET.ParseError as e:
        raise CvError("the discovery file cannot be parsed: %s" % e)
    if root.tag != "CVInfo":
        raise CvError("the discovery file holds %s, not CVInfo" % root.tag)
    controllers = []
    for element, role in ROLES:
        for node in root.findall(element):
            controller = {"role": role}
            for tag, key in CONTROLLER_FIELDS:
                controller[key] = (node.findtext(tag) or "").strip()
            try:
                controller["bay"] = int(controller["bay"])
            except ValueError:
                raise CvError("the discovery file names bay %r" % controller["bay"])
            controller["link_active"] = controller["link_active"] == "1"
            controller["logged_in_here"] = controller["logged_in_here"] == "1"
            controllers.append(controller)
    controllers.sort(key=lambda c: c["bay"])
    return {"rack_name": (root.findtext("RackName") or "").strip(), "controllers": controllers}


def versions_by_bay(enclosure):
    return dict((str(c["bay"]), c["firmware_version"]) for c in enclosure["controllers"])


def versions_text(enclosure, version=None):
    """One line per bay, for diffs: the installed version, or `version` in its place."""
    return "".join("bay %d (%s): %s\n" % (c["bay"], c["role"], version or c["firmware_version"])
                   for c in enclosure["controllers"])


class UploadSlot:
    """One of `count` slots shared by every module run of this user on this host, so that at most
    `count` images are uploaded at a time. A slot is an exclusive lock on a file: it is freed when
    released or when the process holding it ends, whatever way it ends."""

    SLEEP_SECONDS = 0.5

    def __init__(self, directory, count):
        self.directory = directory
        self.count = count
        self._fd = None
        self.waited = 0.0

    def acquire(self):
        if self.count <= 0:
            return
        private_directory(self.directory)
        start = time.monotonic()
        while True:
            for index in range(self.count):
                fd = os.open(os.path.join(self.directory, "slot-%d.lock" % index),
                             os.O_RDWR | os.O_CREAT | os.O_CLOEXEC | os.O_NOFOLLOW, 0o600)
                try:
                    fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                except OSError as e:
                    os.close(fd)
                    if e.errno not in (errno.EWOULDBLOCK, errno.EAGAIN):
                        raise
                    continue
                self._fd = fd
                self.waited = time.monotonic() - start
                return
            time.sleep(self.SLEEP_SECONDS)

    def release(self):
        if self._fd is not None:
            os.close(self._fd)
            self._fd = None


def private_directory(path):
    """Creates `path` (mode 0700, parents too) unless it exists, then makes sure that it is a directory
    of this user that no other user can write to: one planted by another user, or a link in its
    place, would let that user hold the slots."""
    try:
        os.makedirs(path, 0o700)
    except OSError as e:
        if e.errno != errno.EEXIST:
            raise CvError("the upload slot directory %s cannot be created: %s" % (path, e.strerror))
    info = os.lstat(path)
    if not stat.S_ISDIR(info.st_mode) or info.st_uid != os.geteuid() or info.st_mode & 0o022:
        raise CvError("the upload slot directory %s is not a directory of this user closed to others "
                      "(owner %d, mode %04o)" % (path, info.st_uid, stat.S_IMODE(info.st_mode)))


def default_slot_directory():
    """The user's runtime directory when the session has one, else the user's Ansible temporary
    directory: never a name in a shared directory that another user could take first."""
    runtime = os.environ.get("XDG_RUNTIME_DIR")
    if runtime and os.path.isabs(runtime):
        try:
            info = os.stat(runtime)
        except OSError:
            info = None
        if info is not None and stat.S_ISDIR(info.st_mode) and info.st_uid == os.geteuid():
            return os.path.join(runtime, "corvanel-enclosure-uploads")
    return os.path.join(os.path.expanduser("~"), ".ansible", "tmp", "corvanel-enclosure-uploads")


_PR_SET_PDEATHSIG = 1
try:
    _LIBC = ctypes.CDLL(None, use_errno=True)
except OSError:
    _LIBC = None


def _own_process_group():
    """Run in the child before cvupgrade starts: its own process group, so that a Ctrl-C at the
    terminal reaches the module and not cvupgrade directly, and SIGTERM when the process that started
    it ends in any way, SIGKILL included."""
    os.setpgid(0, 0)
    if _LIBC is not None:
        _LIBC.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)


def _stop(process):
    """SIGTERM to cvupgrade's process group, then waits for it (SIGKILL if it does not end)."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, sig)
        except OSError:
            pass
        try:
            return process.wait(STOP_WAIT_SECONDS)
        except subprocess.TimeoutExpired:
            continue
    return process.wait()


def _raise_terminated(signum, frame):
    raise _Terminated()


def _stop_reason(exception):
    if isinstance(exception, _Stopped):
        return exception.args[0]
    if isinstance(exception, _Terminated):
        return "SIGTERM"
    if isinstance(exception, KeyboardInterrupt):
        return "SIGINT (Ctrl-C)"
    if type(exception).__name__ == "TaskTimeoutError":
        return "the task's timeout"
    return "%s (%s)" % (type(exception).__name__, exception)


class _Stopped(BaseException):
    """The module stops cvupgrade on its own: its update_timeout passed, or the worker went away."""


def _stdout_reader_gone():
    """Whether the process reading the module's standard output has ended (a task timeout or a killed
    worker leaves a module that runs in a process of its own behind)."""
    poller = select.poll()
    poller.register(1, 0)
    return any(events & (select.POLLERR | select.POLLHUP) for fd, events in poller.poll(0) if fd == 1)


class Cvupgrade:
    """cvupgrade for one enclosure, with the module's connection parameters."""

    def __init__(self, module):
        self.module = module
        params = module.params
        self.program = self._program(params["cvupgrade"])
        self.target = argument("target", params["target"])
        self.log_dir = params["log_dir"] and argument("log_dir", params["log_dir"], path=True)
        self.common = ["-target", self.target, "-user", argument("user", params["user"])]
        if params["ca_cert"]:
            self.common += ["-cacert", argument("ca_cert", params["ca_cert"], path=True)]
        if params["pinned_pubkey"]:
            self.common += ["-pinnedpubkey", argument("pinned_pubkey", params["pinned_pubkey"])]
        if not params["validate_certs"]:
            self.common.append("-insecure")
            if not params["pinned_pubkey"]:
                module.warn(INSECURE_WARNING)
        # The password travels in the environment only: a command line is visible to every user.
        self.environment = dict((k, v) for k, v in os.environ.items()
                                if k not in ("CV_ADDRESS", "CV_USERNAME", "CV_PASSWORD"))
        self.environment["CV_PASSWORD"] = params["password"]
        if self.log_dir is not None and not os.path.isdir(self.log_dir):
            raise CvError("log_dir %s is not a directory" % self.log_dir)
        # A module in a process of its own outlives a worker that timed out or was killed.
        self._caller_gone = None if getattr(module, "runs_in_controller", False) else _stdout_reader_gone

    def _program(self, given):
        if given is None:
            found = self.module.get_bin_path("cvupgrade")
            if found is None:
                raise CvError("cvupgrade was not found on the PATH (%s); give its path in the cvupgrade option"
                              % os.environ.get("PATH", ""))
            return found
        program = os.path.abspath(given)
        if not os.path.isfile(program) or not os.access(program, os.X_OK):
            raise CvError("cvupgrade %s is not an executable file" % program)
        return program

    def log_file(self, base):
        return os.path.join(base, "qz", "log", self.target, "cv.log")

    def discover(self):
        """Runs a silent discovery; returns the enclosure read from cvdata.xml and the command."""
        base = self.log_dir or tempfile.mkdtemp(prefix="cv_info-")
        try:
            command = [self.program, "-d", "-s"] + self.common + ["-l", base]
            status, document = self.run_documented(command, "discovery")
            if status != DISCOVERY_DONE:
                raise self.failure("discovery", status, document)
            with open(os.path.join(os.path.dirname(self.log_file(base)), "cvdata.xml"), encoding="utf-8") as f:
                return parse_discovery(f.read()), command
        finally:
            if self.log_dir is None:
                shutil.rmtree(base, ignore_errors=True)

    def update_command(self, image, version, force):
        """The update's command line, deployment mode; its check run adds -check to it."""
        command = [self.program, "-SMPJTB", "-file", argument("image", image, path=True),
                   "-version", argument("version", version)] + self.common + ["-l", self.log_dir or "/var"]
        if force:
            command.append("-f")
        return command

    def check(self, image, version, force):
        """Asks cvupgrade whether the update would run, through the update's own plan and version
        policy (-check). Returns (exit status, result document or None, command)."""
        command = self.update_command(image, version, force) + ["-check"]
        status, document = self.run_documented(command, "check")
        return status, document, command

    def update(self, image, version, force, slot, update_timeout=None):
        """Runs the update, holding the upload slot until the image is accepted. Returns (exit status,
        deployment lines, command, log file, result document or None)."""
        command = self.update_command(image, version, force)
        lines = []

        def on_line(line):
            lines.append(line)
            if line == IMAGE_ACCEPTED:
                slot.release()

        slot.acquire()
        try:
            status, document = self.run_documented(command, "update", on_line, update_timeout)
        finally:
            slot.release()
        return status, lines, command, self.log_file(self.log_dir or "/var"), document

    def run_documented(self, command, what, on_line=None, update_timeout=None):
        """Runs cvupgrade with -json into a directory of the module's own; returns the exit status and
        the result document, None when the run wrote none (a signal, a refused command line)."""
        directory = tempfile.mkdtemp(prefix="cv-result-")
        try:
            path = os.path.join(directory, "result.json")
            status = self.run(command + ["-json", path], what, on_line, update_timeout)
            try:
                with open(path, encoding="utf-8") as f:
                    text = f.read()
            except OSError:
                return status, None
            return status, parse_result(text)
        finally:
            shutil.rmtree(directory, ignore_errors=True)

    def run(self, command, what, on_line=None, update_timeout=None):
        """Runs cvupgrade in a process group of its own and returns its exit status, passing each
        line of its output to on_line. When the module is stopped (SIGTERM, SIGINT, the task's
        timeout, the worker gone) or update_timeout passes, cvupgrade is stopped with SIGTERM and
        waited for, and CvError tells what it was doing."""
        try:
            process = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE if on_line else subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, env=self.environment, close_fds=True,
                                       preexec_fn=_own_process_group)
        except OSError as e:
            raise CvError("cvupgrade %s cannot be started: %s" % (self.program, e.strerror or e))
        deadline = None
        if update_timeout:
            deadline = (time.monotonic() + update_timeout, "update_timeout (%d seconds)" % update_timeout)
        seen = []

        def follow_line(line):
            seen.append(line)
            on_line(line)

        try:
            previous = (signal.signal(signal.SIGTERM, _raise_terminated),)
        except ValueError:  # not the main thread: SIGTERM is not ours to take
            previous = ()
        try:
            self._follow(process, follow_line if on_line else None, deadline)
        except BaseException as e:  # pylint: disable=broad-except
            status = _stop(process)
            raise self._stopped(what, _stop_reason(e), IMAGE_ACCEPTED in seen, status)
        finally:
            if previous:
                signal.signal(signal.SIGTERM, previous[0] if previous[0] is not None else signal.SIG_DFL)
        return process.returncode

    def _follow(self, process, on_line, deadline):
        pending = b""
        while True:
            timeout = POLL_SECONDS
            if deadline is not None:
                timeout = min(timeout, deadline[0] - time.monotonic())
                if timeout <= 0:
                    raise _Stopped(deadline[1])
            if on_line is None:
                try:
                    process.wait(timeout)
                    return
                except subprocess.TimeoutExpired:
                    pass
            elif select.select([process.stdout], [], [], timeout)[0]:
                chunk = os.read(process.stdout.fileno(), 65536)
                if not chunk:
                    process.stdout.close()
                    process.wait()
                    return
                lines = (pending + chunk).split(b"\n")
                pending = lines.pop()
                for line in lines:
                    on_line(line.decode("utf-8", "replace"))
            if self._caller_gone is not None and self._caller_gone():
                raise _Stopped("the end of the Ansible worker that started the module")

    def _stopped(self, what, reason, flashing, status):
        msg = "%s of %s: cvupgrade was stopped by %s" % (what, self.target, reason)
        if flashing:
            msg += (" after the image was uploaded and its flash requested: the controllers finish the flash on "
                    "their own and reboot; run the task again once they answer (a few minutes) to verify the result")
        elif what == "update":
            msg += " before the image was uploaded: nothing was flashed"
        return CvError(msg, status, changed=flashing)

    def failure(self, what, status, document):
        message = document and document.get("message")
        msg = "%s of %s failed: cvupgrade exit status %d (%s)" % (what, self.target, status, status_meaning(status))
        if message:
            msg += "; cvupgrade: %s" % message
        return CvError(msg, status, message)
