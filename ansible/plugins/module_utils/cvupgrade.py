# Copyright: contributors to the corvanel.enclosure collection
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)
"""Runs cvupgrade for the modules of this collection and reads what it leaves behind."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import errno
import fcntl
import os
import re
import shutil
import stat
import subprocess
import tempfile
import time
import xml.etree.ElementTree as ET

# The exit statuses documented in cvupgrade's README.
EXIT_MEANINGS = {
    20: "update finished",
    21: "usage text shown, or discovery-only run finished",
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
    165: "another controller error",
    166: "any other failure (image file, checksum, -version mismatch, TLS verification, terminal, connection)",
    167: "the log cannot be written",
    168: "the discovery file cannot be written",
    169: "not run as root",
    170: "a controller runs another version than the image flashed: the flash did not take",
}

UPDATED = 20
DISCOVERY_DONE = 21
SAME_VERSION = 60

VERSION_PATTERN = re.compile(r"^(\d+)\.([0-9A-Fa-f]{2})$")
FAILURE_LINE = re.compile(r"ROLLKIT_CV_ERR:(\d+):(.*)$")
INSECURE_WARNING = ("validate_certs is false: cvupgrade runs with -insecure and does not check the "
                    "controller's identity")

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
    """A run of cvupgrade that did not end as wanted."""

    def __init__(self, msg, status=None, log_line=None):
        super(CvError, self).__init__(msg)
        self.msg = msg
        self.status = status
        self.log_line = log_line

    def fields(self):
        """What a failed module returns besides msg."""
        fields = {"status": self.status, "log_line": self.log_line}
        if self.status is not None:
            fields["status_meaning"] = status_meaning(self.status)
        return fields


def connection_argument_spec():
    return dict(
        target=dict(type="str", required=True),
        user=dict(type="str", required=True),
        password=dict(type="str", required=True, no_log=True),
        ca_cert=dict(type="path"),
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


def last_failure_line(log_text):
    """The last ROLLKIT_CV_ERR entry of a log excerpt, without its time stamp."""
    found = None
    for line in log_text.splitlines():
        match = FAILURE_LINE.search(line)
        if match:
            found = "ROLLKIT_CV_ERR:%s:%s" % (match.group(1), match.group(2))
    return found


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
    """One of `count` slots shared by every module run on this host, so that at most `count`
    images are uploaded at a time. A slot is an exclusive lock on a file: it is freed when
    released or when the process holding it ends, whatever way it ends."""

    POLL_SECONDS = 0.5

    def __init__(self, directory, count):
        self.directory = directory
        self.count = count
        self._fd = None
        self.waited = 0.0

    def acquire(self):
        if self.count <= 0:
            return
        self._prepare_directory()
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
            time.sleep(self.POLL_SECONDS)

    def release(self):
        if self._fd is not None:
            os.close(self._fd)
            self._fd = None

    def _prepare_directory(self):
        try:
            os.mkdir(self.directory, 0o700)
        except OSError as e:
            if e.errno != errno.EEXIST:
                raise
        # Another user's directory, or a link planted in its place, would let that user hold the slots.
        info = os.lstat(self.directory)
        if not stat.S_ISDIR(info.st_mode) or info.st_uid != os.geteuid():
            raise CvError("the upload slot directory %s is not a directory of this user" % self.directory)


def default_slot_directory():
    return os.path.join(tempfile.gettempdir(), "corvanel-enclosure-uploads-%d" % os.geteuid())


class Cvupgrade:
    """cvupgrade for one enclosure, with the module's connection parameters."""

    def __init__(self, module):
        self.module = module
        params = module.params
        self.program = params["cvupgrade"] or module.get_bin_path("cvupgrade", required=True)
        self.target = params["target"]
        self.log_dir = params["log_dir"]
        self.common = ["-target", self.target, "-user", params["user"]]
        if params["ca_cert"]:
            self.common += ["-cacert", params["ca_cert"]]
        if not params["validate_certs"]:
            self.common.append("-insecure")
            module.warn(INSECURE_WARNING)
        # The password travels in the environment only: a command line is visible to every user.
        self.environment = dict((k, v) for k, v in os.environ.items()
                                if k not in ("CV_ADDRESS", "CV_USERNAME", "CV_PASSWORD"))
        self.environment["CV_PASSWORD"] = params["password"]
        if self.log_dir is not None and not os.path.isdir(self.log_dir):
            raise CvError("log_dir %s is not a directory" % self.log_dir)

    def log_file(self, base):
        return os.path.join(base, "qz", "log", self.target, "cv.log")

    def discover(self):
        """Runs a silent discovery; returns the enclosure read from cvdata.xml and the command."""
        base = self.log_dir or tempfile.mkdtemp(prefix="cv_info-")
        try:
            command = [self.program, "-d", "-s"] + self.common + ["-l", base]
            log = self.log_file(base)
            start = _size(log)
            status = self._run_quietly(command)
            if status != DISCOVERY_DONE:
                raise self.failure("discovery", status, log, start)
            with open(os.path.join(os.path.dirname(log), "cvdata.xml"), encoding="utf-8") as f:
                return parse_discovery(f.read()), command
        finally:
            if self.log_dir is None:
                shutil.rmtree(base, ignore_errors=True)

    def update(self, image, version, allow_downgrade, slot):
        """Runs the update in deployment mode, holding the upload slot until the image is
        accepted. Returns (exit status, deployment lines, command, log file)."""
        base = self.log_dir or "/var"
        command = [self.program, "-SMPJTB", "-file", image, "-version", version] + self.common + ["-l", base]
        if allow_downgrade:
            command.append("-f")
        log = self.log_file(base)
        start = _size(log)
        lines = []
        slot.acquire()
        try:
            process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL, env=self.environment, close_fds=True)
            for raw in process.stdout:
                line = raw.decode("utf-8", "replace").rstrip("\n")
                lines.append(line)
                if line == "i cv fs":
                    slot.release()
            process.stdout.close()
            status = process.wait()
        finally:
            slot.release()
        return status, lines, command, log, start

    def _run_quietly(self, command):
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, env=self.environment, close_fds=True)
        return process.wait()

    def failure(self, what, status, log, start):
        line = _failure_since(log, start)
        msg = "%s of %s failed: cvupgrade exit status %d (%s)" % (what, self.target, status, status_meaning(status))
        if line:
            msg += "; log: %s" % line
        return CvError(msg, status, line)


def _size(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return 0


def _failure_since(log, start):
    """The last failure line the run added to the log (the log is appended to by every run)."""
    try:
        with open(log, "rb") as f:
            f.seek(start)
            text = f.read().decode("utf-8", "replace")
    except OSError:
        return None
    return last_failure_line(text)
