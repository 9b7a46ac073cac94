#!/usr/bin/env python3
"""The emulator as a root service under attack: record directories planted by another user, listening
addresses, the connection cap per client, requests that decode to more than its limits (its peak
resident memory, as the kernel counts it, stays bounded), and the certificate it makes for a run when
given none. Runs as root, as the tests do; entries "made by another user" are made by root and handed
to the unprivileged uid 65534 with chown, as that user would have made them."""
import gzip
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

import cvtest  # noqa: E402
from cvtest import Emulator, Run, certificate_options, run_scenarios  # noqa: E402

NOBODY = 65534
MIB = 1024 * 1024
PASSWORD = "s3cret"
# The decode limits allow one text of 16 MiB (the decoder's buffer for it grows by doubling) in a
# message of 32 MiB; the emulator itself takes about 10 MiB. Without the limits a 100 MiB password
# took it to 420 MB, and a 51 KB gzip body that inflates to 50 MiB to 175 MB.
PEAK_RESIDENT_BOUND = 64 * MIB


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data, mode):
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


def mode_of(path):
    return os.lstat(path).st_mode & 0o7777


def give_away(path):
    os.lchown(path, NOBODY, NOBODY)


def run_cvemu(args, options, timeout=20):
    """cvemu run to its end (it refuses to start); exit status and standard error."""
    binary = os.path.join(args.build_dir, "sim", "cvemu")
    with tempfile.TemporaryDirectory(prefix="cvemu-scenario-") as work:
        scenario = os.path.join(work, "scenario.json")
        with open(scenario, "w") as f:
            f.write("{}")
        result = subprocess.run([binary, "--scenario", scenario] + options, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    return result.returncode, result.stderr.decode("utf-8", "replace")


def discover(args, address, trust):
    run = Run(args, address)
    return cvtest.run(args.build_dir, run.options(["-d"], password=PASSWORD, trust=trust), timeout=60)


# The attacks on --record: each plants its entries, starts the emulator as root, lets a discovery log
# in (its requests carry the password), and then finds the refusal and both victims untouched: a file
# of the attacker's that would receive the password, and a root-only file that would be overwritten.
def record_directory_attacks(args, check):
    address = "127.0.0.136"
    scratch = tempfile.mkdtemp(prefix="cvemu-record-attack-")
    os.chmod(scratch, 0o755)
    record = os.path.join(scratch, "records")
    theirs = os.path.join(scratch, "theirs")
    root_only = os.path.join(scratch, "root-only")

    def plant_links(directory):
        os.symlink(theirs, os.path.join(directory, ".0001.partial"))
        give_away(os.path.join(directory, ".0001.partial"))
        os.symlink(root_only, os.path.join(directory, ".0002.partial"))
        give_away(os.path.join(directory, ".0002.partial"))

    def owned_by_the_user():
        os.mkdir(record, 0o700)
        plant_links(record)
        give_away(record)

    def writable_by_all():
        os.mkdir(record)
        os.chmod(record, 0o777)
        plant_links(record)

    def writable_by_group():
        os.mkdir(record)
        os.chmod(record, 0o770)
        plant_links(record)

    def link_to_a_directory_of_theirs():
        elsewhere = os.path.join(scratch, "elsewhere")
        os.mkdir(elsewhere, 0o700)
        plant_links(elsewhere)
        give_away(elsewhere)
        os.symlink(elsewhere, record)
        give_away(record)

    def link_to_a_root_directory():
        elsewhere = os.path.join(scratch, "elsewhere")
        os.mkdir(elsewhere, 0o700)
        plant_links(elsewhere)
        os.symlink(elsewhere, record)
        give_away(record)

    def links_left_in_a_root_directory():
        # Planted while the directory was open to them; it is root's and closed now.
        os.mkdir(record, 0o700)
        plant_links(record)
        os.symlink(root_only, os.path.join(record, "0003-getCvStatus.http"))
        give_away(os.path.join(record, "0003-getCvStatus.http"))

    # (attack, plant, refused at start, the record files expected to appear)
    attacks = [
        ("the directory belongs to the user", owned_by_the_user, True, []),
        ("the directory is writable by everyone", writable_by_all, True, []),
        ("the directory is writable by its group", writable_by_group, True, []),
        ("the directory is a link to one of theirs", link_to_a_directory_of_theirs, True, []),
        ("the directory is a link to one of root's", link_to_a_root_directory, True, []),
        ("record names planted in root's directory", links_left_in_a_root_directory, False,
         ["0004-getCvId.http", "0011-getRackName.http"]),
    ]
    try:
        for attack, plant, refused, appears in attacks:
            for path in (record, os.path.join(scratch, "elsewhere")):
                if os.path.islink(path):
                    os.unlink(path)
                else:
                    shutil.rmtree(path, ignore_errors=True)
            write(theirs, b"", 0o644)
            give_away(theirs)
            write(root_only, b"root only\n", 0o600)
            plant()
            if refused:
                status, log = run_cvemu(args, ["--address", address, "--record", record]
                                        + certificate_options(args.build_dir))
                check.equal(attack + ": exit status", status, 2)
                check.true(attack + ": refusal", "cvemu: cannot use the record directory " + record in log, log)
            else:
                with Emulator(address, {"password": PASSWORD}, args.build_dir, record_dir=record) as emu:
                    result = discover(args, address, ["-cacert", cvtest.ca_file(args.build_dir)])
                    log = emu.log()
                check.equal(attack + ": the discovery", result.status, 21)
                for name in (".0001.partial", ".0002.partial", "0003-getCvStatus.http"):
                    check.true(attack + ": " + name + " refused", "cvemu: cannot record request " in log
                               and os.path.islink(os.path.join(record, name)), log)
                for name in appears:
                    check.true(attack + ": later requests recorded", os.path.isfile(os.path.join(record, name)),
                               sorted(os.listdir(record)))
            check.equal(attack + ": their file got nothing", read(theirs), b"")
            check.equal(attack + ": root's file untouched", (read(root_only), mode_of(root_only)),
                        (b"root only\n", 0o600))
    finally:
        for path in (record, os.path.join(scratch, "elsewhere")):
            if os.path.islink(path):
                os.unlink(path)
        shutil.rmtree(scratch, ignore_errors=True)


def record_directory_made_private(args, check):
    address = "127.0.0.137"
    scratch = tempfile.mkdtemp(prefix="cvemu-record-")
    record = os.path.join(scratch, "made")
    old_mask = os.umask(0)  # the emulator's modes must not follow the caller's umask
    try:
        with Emulator(address, {"password": PASSWORD}, args.build_dir, record_dir=record) as emu:
            os.umask(old_mask)
            result = discover(args, address, ["-cacert", cvtest.ca_file(args.build_dir)])
            recorded = emu.requests()
        check.equal("discovery", result.status, 21)
        check.equal("directory mode", mode_of(record), 0o700)
        check.true("requests recorded", len(recorded) > 3 and recorded[0][0] == "userLogIn", recorded[:1])
        modes = {mode_of(os.path.join(record, name)) for name in os.listdir(record)}
        check.equal("record file modes", modes, {0o600})
    finally:
        os.umask(old_mask)
        shutil.rmtree(scratch, ignore_errors=True)


def loopback_only(args, check):
    cases = [
        # (options, exit status, a line the log must hold, one it must not)
        (["--address", "0.0.0.0"], 3, "cvemu: will not listen on 0.0.0.0: not a loopback address", "warning"),
        (["--address", "::"], 3, "cvemu: will not listen on ::: not a loopback address", "warning"),
        (["--address", "192.0.2.1"], 3, "cvemu: will not listen on 192.0.2.1: not a loopback address",
         "cannot listen"),
        # Let through with the option, it warns and then fails only where the address is not this machine's.
        (["--address", "192.0.2.1", "--allow-remote"], 3, "cvemu: warning: --allow-remote: listening on 192.0.2.1",
         "not a loopback address"),
    ]
    certs = certificate_options(args.build_dir)
    for options, status, present, absent in cases:
        got, log = run_cvemu(args, options + certs)
        check.equal("%s: exit status" % options, got, status)
        check.true("%s: says %r" % (options, present), present in log and absent not in log, log)
    _, log = run_cvemu(args, ["--address", "192.0.2.1", "--allow-remote"] + certs)
    check.true("the allowed address reached the listen", "cannot listen on port 443 of 192.0.2.1" in log, log)


def tcp_from(source, address):
    connection = socket.create_connection((address, 443), timeout=10, source_address=(source, 0))
    return connection


def closed_by_server(connection, wait):
    connection.settimeout(wait)
    try:
        return connection.recv(1) == b""
    except socket.timeout:
        return False
    except ConnectionResetError:
        return True


def tls_handshake_from(source, address, ca_file):
    context = ssl.create_default_context(cafile=ca_file)
    try:
        with tcp_from(source, address) as raw, context.wrap_socket(raw, server_hostname=address):
            return True
    except (OSError, ssl.SSLError):
        return False


def connection_cap_per_client(args, check):
    address = "127.0.0.138"
    ca = cvtest.ca_file(args.build_dir)
    held = []
    with Emulator(address, {}, args.build_dir) as emu:
        try:
            held = [tcp_from("127.0.0.1", address) for _ in range(32)]
            extra = tcp_from("127.0.0.1", address)
            check.true("the 33rd connection of one client is closed", closed_by_server(extra, 10))
            extra.close()
            check.true("the 32 admitted stay open", not any(closed_by_server(c, 0.2) for c in held[:4]))
            check.true("another client is served meanwhile", tls_handshake_from("127.0.0.2", address, ca))
            check.true("the refusal is logged", "cvemu: refused a connection from 127.0.0.1: 32 already open"
                       in emu.log(), emu.log())
        finally:
            for c in held:
                c.close()
        served = False
        for _ in range(50):  # until the emulator has counted the closed ones out
            served = tls_handshake_from("127.0.0.1", address, ca)
            if served:
                break
            time.sleep(0.1)
        check.true("the client is served again once its connections are closed", served)


def peak_resident_bytes(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmHWM for %d" % pid)


def login_envelope(password, padding=b""):
    """A login, with `padding` among its children (unknown elements, which the decoder skips)."""
    return (b'<?xml version="1.0" encoding="UTF-8"?>\n'
            b'<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://www.w3.org/2003/05/soap-envelope" '
            b'xmlns:qzcv="qzcv.xsd"><SOAP-ENV:Body><qzcv:userLogIn>' + padding +
            b'<qzcv:username>admin</qzcv:username><qzcv:password>' + password +
            b'</qzcv:password></qzcv:userLogIn></SOAP-ENV:Body></SOAP-ENV:Envelope>')


def dime_message(envelope):
    """The envelope as the one record of a DIME message (version 1, MB and ME, type an absolute URI)."""
    def pad(data):
        return data + b"\0" * (-len(data) % 4)
    kind = b"http://www.w3.org/2003/05/soap-envelope"
    identifier = b"cid:id0"
    return (bytes([0x08 | 0x06, 0x20]) + (0).to_bytes(2, "big") + len(identifier).to_bytes(2, "big") +
            len(kind).to_bytes(2, "big") + len(envelope).to_bytes(4, "big") + pad(identifier) + pad(kind) +
            pad(envelope))


def send_request(address, ca_file, body, headers=b"", content_type=b"application/soap+xml; charset=utf-8"):
    """Sends one POST with a Content-Length body; what the emulator answered (it may close first)."""
    context = ssl.create_default_context(cafile=ca_file)
    head = (b"POST /qzcv HTTP/1.1\r\nHost: " + address.encode() + b"\r\n"
            b"Content-Type: " + content_type + b"\r\n" + headers +
            b"Content-Length: " + str(len(body)).encode() + b"\r\nConnection: close\r\n\r\n")
    answer = b""
    with socket.create_connection((address, 443), timeout=60) as raw:
        with context.wrap_socket(raw, server_hostname=address) as tls:
            try:
                tls.sendall(head)
                view = memoryview(body)
                for at in range(0, len(body), MIB):
                    tls.sendall(view[at:at + MIB])
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                pass
            try:
                while True:
                    chunk = tls.recv(65536)
                    if not chunk:
                        break
                    answer += chunk
            except (ConnectionResetError, ssl.SSLError, socket.timeout):
                pass
    return answer


def memory_bounded_under_oversized_requests(args, check):
    address = "127.0.0.139"
    ca = cvtest.ca_file(args.build_dir)
    bomb = gzip.compress(login_envelope(b"x" * (50 * MIB)), compresslevel=9)
    check.true("the gzip bomb is small on the wire", len(bomb) < 256 * 1024, len(bomb))
    # The right password after the padding: only the message bound refuses that login.
    padded = login_envelope(PASSWORD.encode(), b"<qzcv:pad/>" * (4 * MIB))
    check.true("the padded login is beyond 32 MiB", len(padded) > 32 * MIB, len(padded))
    within = login_envelope(PASSWORD.encode(), b"<qzcv:pad/>" * (2 * MIB))
    soap = b"application/soap+xml; charset=utf-8"
    dime = b"application/dime"
    requests = [
        ("a 100 MiB password", login_envelope(b"x" * (100 * MIB)), b"", soap),
        ("a gzip body that inflates to 50 MiB", bomb, b"Content-Encoding: gzip\r\n", soap),
        ("a 44 MiB login of elements the decoder skips", padded, b"", soap),
        # A DIME message has no whole-message bound (an upload's image streams to a file): its envelope
        # keeps the text bound.
        ("a DIME message whose envelope holds a 100 MiB password", dime_message(login_envelope(b"x" * (100 * MIB))),
         b"", dime),
    ]
    for what, body, headers, content_type in requests:
        with Emulator(address, {"password": PASSWORD}, args.build_dir) as emu:
            answer = send_request(address, ca, body, headers, content_type)
            peak = peak_resident_bytes(emu.pid)
            print("%s: peak resident %.1f MiB" % (what, peak / MIB))
            check.true("%s: refused" % what, b"cvSessionKey>" not in answer, answer[:300])
            check.true("%s: peak resident %d MiB, bound %d MiB" % (what, peak // MIB, PEAK_RESIDENT_BOUND // MIB),
                       peak < PEAK_RESIDENT_BOUND)
            result = discover(args, address, ["-cacert", ca])
            check.equal("%s: the emulator serves on" % what, result.status, 21)
    with Emulator(address, {"password": PASSWORD}, args.build_dir):
        answer = send_request(address, ca, within)
        check.true("a 22 MiB login within the bound is answered", b"cvSessionKey>" in answer, answer[:300])
        answer = send_request(address, ca, dime_message(login_envelope(PASSWORD.encode())), content_type=dime)
        check.true("a login as a DIME message is answered", b"cvSessionKey>" in answer, answer[:300])


def certificate_made_for_the_run(args, check):
    address = "127.0.0.140"
    with Emulator(address, {"password": PASSWORD}, args.build_dir, certificate=False) as emu:
        ca = emu.run_ca_file()
        directory = os.path.dirname(ca)
        info = os.lstat(directory)
        check.equal("private directory", (info.st_uid, info.st_mode & 0o7777), (os.geteuid(), 0o700))
        check.equal("server key mode", mode_of(os.path.join(directory, "server-key.pem")), 0o600)
        check.true("no CA key written", not os.path.exists(os.path.join(directory, "ca-key.pem")))
        by_ca = discover(args, address, ["-cacert", ca])
        check.equal("a discovery trusting the printed CA", by_ca.status, 21)
        by_pin = discover(args, address, ["-insecure", "-pinnedpubkey", emu.pin()])
        check.equal("a discovery with the printed pin", by_pin.status, 21)
        by_build_ca = discover(args, address, ["-cacert", cvtest.ca_file(args.build_dir)])
        check.true("the build tree's CA is not the one", by_build_ca.status != 21, by_build_ca)
    check.true("the directory goes with the emulator", not os.path.exists(directory))
    strings = read(emu.binary)
    check.true("the binary names no path of the build tree", os.path.abspath(args.build_dir).encode() not in strings)


SCENARIOS = [record_directory_attacks, record_directory_made_private, loopback_only, connection_cap_per_client,
             memory_bounded_under_oversized_requests, certificate_made_for_the_run]

if __name__ == "__main__":
    sys.exit(run_scenarios(__doc__, SCENARIOS))
