"""Runs the real cvupgrade binary for end-to-end tests.

Three ways to run it:

- run(): standard input from bytes or a file (never a terminal), standard
  output and standard error captured through pipes.
- run_lines(): standard output read line by line as it comes, each line with
  the moment it arrived, and a callable that may act on the process at a line
  (to send it a signal, for example).
- run_pty(): standard input and output on a pseudo-terminal, driven by a
  script of (expected text, action) steps; the action is the bytes to type
  or a callable given the process (to send a signal, for example; its
  terminal_settings() gives the terminal's settings at that moment). The
  terminal settings before and after the run are returned too, so a test can
  check that the program left the terminal the way it found it.

The CV_ADDRESS, CV_USERNAME and CV_PASSWORD variables of the calling
environment are never passed on; give them in env when a test wants them.
Use as_user=<uid> to run as another user (through setpriv), file_size_limit=<bytes> to
run it under that RLIMIT_FSIZE (through prlimit: a full file system without one).

Keys for run_pty scripts: ENTER, CTRL_C, DELETE, ARROW_LEFT, ARROW_UP.
"""

import fcntl
import os
import select
import signal
import subprocess
import sys
import termios
import threading
import time

ENTER = b"\r"
CTRL_C = b"\x03"
DELETE = b"\x7f"
ARROW_LEFT = b"\x1b[D"
ARROW_UP = b"\x1b[A"

_CV_VARIABLES = ("CV_ADDRESS", "CV_USERNAME", "CV_PASSWORD")


class Result:
    """Outcome of one run: exit status (negative: killed by that signal),
    output with the terminal's CR LF turned into LF, the raw output bytes,
    standard error, and for pty runs the terminal settings before and after."""

    def __init__(self, status, raw, stderr, settings_before=None, settings_after=None, timed_out=False):
        self.status = status
        self.raw = raw
        self.output = raw.decode("utf-8", "replace").replace("\r\n", "\n")
        self.stderr = stderr.decode("utf-8", "replace")
        self.settings_before = settings_before
        self.settings_after = settings_after
        self.timed_out = timed_out

    def __repr__(self):
        return "Result(status=%r, output=%r, stderr=%r, timed_out=%r)" % (
            self.status, self.output, self.stderr, self.timed_out)


def binary(build_dir):
    return os.path.join(build_dir, "cvupgrade")


def ca_file(build_dir):
    """The test CA that signs the emulator's certificate."""
    return os.path.join(build_dir, "certs", "ca.pem")


def _command(build_dir, args, as_user, file_size_limit=None):
    command = [binary(build_dir)] + list(args)
    if file_size_limit is not None:
        command = ["prlimit", "--fsize=%d" % file_size_limit, "--"] + command
    if as_user is not None:
        command = ["setpriv", "--reuid=%d" % as_user, "--regid=%d" % as_user, "--clear-groups"] + command
    return command


def _environment(env):
    merged = {k: v for k, v in os.environ.items() if k not in _CV_VARIABLES}
    merged.update(env or {})
    return merged


def run(build_dir, args, env=None, stdin=b"", timeout=120, as_user=None, cwd=None, umask=-1, file_size_limit=None):
    """stdin: bytes to pipe in, or the path of a file to read standard input from.
    umask: the child's own (-1 keeps this process's, which other scenarios share)."""
    command = _command(build_dir, args, as_user, file_size_limit)
    if isinstance(stdin, (bytes, bytearray)):
        completed = _run_piped(command, env, stdin, timeout, cwd, umask)
    else:
        with open(stdin, "rb") as source:
            completed = _run_piped(command, env, source, timeout, cwd, umask)
    return completed


def _run_piped(command, env, stdin, timeout, cwd, umask):
    data = stdin if isinstance(stdin, (bytes, bytearray)) else None
    proc = subprocess.Popen(command, stdin=subprocess.PIPE if data is not None else stdin,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=_environment(env), cwd=cwd,
                            umask=umask)
    try:
        out, err = proc.communicate(input=data, timeout=timeout)
        return Result(proc.returncode, out, err)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
        return Result(proc.returncode, out, err, timed_out=True)


def run_lines(build_dir, args, on_line=None, env=None, timeout=120):
    """Runs with standard input empty and standard error discarded; on_line(process, line)
    is called for each line of standard output as it arrives. The process is killed after
    timeout seconds. Returns (exit status, [(seconds since the start, line)])."""
    start = time.monotonic()
    proc = subprocess.Popen(_command(build_dir, args, None), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, env=_environment(env))
    timer = threading.Timer(timeout, proc.kill)
    timer.start()
    lines = []
    try:
        for raw in proc.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            lines.append((time.monotonic() - start, line))
            if on_line is not None:
                on_line(proc, line)
        status = proc.wait()
    finally:
        timer.cancel()
        proc.stdout.close()
    return status, lines


def run_pty(build_dir, args, script=(), env=None, timeout=120, as_user=None, cwd=None):
    """script: sequence of (expected, action). Each step waits until the output
    after the previous step's match contains expected, then performs action
    (bytes are typed, a callable is called with the process). After the script
    the run goes on until the process ends or timeout seconds have passed.
    Keys are typed once the program has put the terminal in raw mode."""
    return run_pty_command(_command(build_dir, args, as_user), script, env, timeout, cwd)


def run_pty_command(command, script=(), env=None, timeout=120, cwd=None):
    """run_pty for any command (a shell running cvupgrade among other things, for
    example). The command leads a process group of its own; on a time-out the
    whole group is killed, so that nothing it started in the background outlives
    the run."""
    master, slave = os.openpty()
    try:
        before = termios.tcgetattr(slave)
        proc = subprocess.Popen(command, stdin=slave, stdout=slave,
                                stderr=subprocess.PIPE, env=_environment(env), cwd=cwd,
                                start_new_session=True)
        deadline = time.monotonic() + timeout
        output = bytearray()
        timed_out = not _follow_script(proc, master, slave, script, output, deadline)
        timed_out = not _wait_for_exit(proc, master, output, deadline) or timed_out
        if timed_out and proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
        _drain(master, output, 0.2)
        after = termios.tcgetattr(slave)
        err = proc.stderr.read()
        proc.stderr.close()
        return Result(proc.returncode, bytes(output), err, before, after, timed_out)
    finally:
        os.close(master)
        os.close(slave)


def _read_some(master, output, wait):
    ready, _, _ = select.select([master], [], [], wait)
    if not ready:
        return False
    try:
        chunk = os.read(master, 4096)
    except OSError:
        return False
    output.extend(chunk)
    return bool(chunk)


def _follow_script(proc, master, slave, script, output, deadline):
    position = 0
    for expected, action in script:
        needle = expected.encode() if isinstance(expected, str) else expected
        while True:
            found = bytes(output).find(needle, position)
            if found >= 0:
                position = found + len(needle)
                break
            if time.monotonic() > deadline:
                return False
            if not _read_some(master, output, 0.05) and proc.poll() is not None:
                _drain(master, output, 0.2)
                if bytes(output).find(needle, position) < 0:
                    return False
        if callable(action):
            proc.terminal_settings = lambda: termios.tcgetattr(slave)
            action(proc)
        else:
            # Keys typed before the prompt switched the terminal to raw mode
            # would be edited by the line discipline; a person is never that fast.
            _wait_for_raw_mode(slave, min(deadline, time.monotonic() + 5))
            os.write(master, action)
            _wait_until_read(proc, slave, min(deadline, time.monotonic() + 5))
            # A pause between steps, as between key presses.
            time.sleep(0.05)
    return True


def _wait_for_raw_mode(slave, deadline):
    while termios.tcgetattr(slave)[3] & termios.ICANON and time.monotonic() < deadline:
        time.sleep(0.005)


def _wait_until_read(proc, slave, deadline):
    while time.monotonic() < deadline and proc.poll() is None:
        pending = fcntl.ioctl(slave, termios.TIOCINQ, b"\0\0\0\0")
        if int.from_bytes(pending, sys.byteorder) == 0:
            return
        time.sleep(0.002)


def _wait_for_exit(proc, master, output, deadline):
    while proc.poll() is None:
        if time.monotonic() > deadline:
            return False
        _read_some(master, output, 0.05)
    return True


def _drain(master, output, quiet_seconds):
    while _read_some(master, output, quiet_seconds):
        pass
