#!/usr/bin/env python3
"""Remakes the seed corpora of the fuzz targets from real exchanges.

Runs the real cvupgrade (discoveries against injected faults, a discovery and
a whole update) through a recording TLS relay in front of the real emulator,
and keeps, per connection, the request the client sent and the answer it got:
  corpus/fuzz_answers/            one byte naming the operation (the order of
                                  AnswerFuzzer.cpp), then the answer as received;
                                  chunked, gzip-compressed and DIME copies of
                                  one answer of each operation are added
  corpus/fuzz_emulator_requests/  the request as sent, session key replaced by
                                  the fuzzer's placeholder (32 'x')
At most KEEP_PER_OPERATION different exchanges are kept per operation.
Needs port 443 on loopback addresses: run it in a private network namespace.

Usage: capture_corpus.py --build-dir <normal build tree>
"""
import argparse
import gzip
import hashlib
import os
import re
import select
import shutil
import socket
import ssl
import struct
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

import cvtest  # noqa: E402
from cvtest import Emulator, TlsListener, make_image  # noqa: E402

# The operation numbers of AnswerFuzzer.cpp.
OPERATIONS = ["userLogIn", "getCvId", "getCvStatus", "getCvInfo", "getCvNetworkInfo", "getRackName",
              "getCvSyslog", "uploadFile", "flashCvRom", "flashCvRomEnhanced", "subscribeForEvents",
              "getAllEvents", "unSubscribeForEvents"]
KEEP_PER_OPERATION = 3
EMULATOR_ADDRESS = "127.0.0.40"
RELAY_ADDRESS = "127.0.0.41"
FAST = {"flashSteps": 2, "flashStepMs": 20, "standbyRebootMs": 100, "flashAnswerDelayMs": 20,
        "rebootDelayMs": 20, "rebootDowntimeMs": 300}
SESSION_KEY = re.compile(rb"(cvSessionKey>)([0-9a-f]{32})(<)")


class Relay(TlsListener):
    """Accepts TLS connections, relays each to the emulator, keeps both directions."""

    def __init__(self, build_dir):
        super().__init__(RELAY_ADDRESS, build_dir)
        self.exchanges = []
        self.client = ssl.create_default_context(cafile=cvtest.ca_file(build_dir))

    def serve(self, raw):
        threading.Thread(target=self._relay, args=(raw,), daemon=True).start()

    def _relay(self, raw):
        request, answer = bytearray(), bytearray()
        try:
            downstream = self.context.wrap_socket(raw, server_side=True)
            upstream = self.client.wrap_socket(socket.create_connection((EMULATOR_ADDRESS, 443), timeout=30),
                                               server_hostname=EMULATOR_ADDRESS)
        except (OSError, ssl.SSLError):
            raw.close()
            return
        peers = {downstream: (upstream, request), upstream: (downstream, answer)}
        # One request and its answer per connection: the exchange ends when
        # either side closes.
        # Non-blocking reads: a readable socket may hold only a TLS record
        # without data (a session ticket).
        for side in peers:
            side.setblocking(False)
        going = True
        while going:
            ready, _, _ = select.select(list(peers), [], [], 30)
            if not ready:
                break
            for side in ready:
                other, kept = peers[side]
                try:
                    data = side.recv(65536)
                    while data and side.pending():
                        data += side.recv(side.pending())
                except ssl.SSLWantReadError:
                    continue
                except (OSError, ssl.SSLError):
                    data = b""
                if not data:
                    going = False
                    break
                kept += data
                other.setblocking(True)
                other.sendall(data)
                other.setblocking(False)
        downstream.close()
        upstream.close()
        self.exchanges.append((bytes(request), bytes(answer)))


def operation_of(request):
    match = re.search(rb"<qzcv:(\w+)", request.split(b"Body", 1)[-1])
    return match.group(1).decode() if match else None


def body_of(answer):
    head, _, body = answer.partition(b"\r\n\r\n")
    return head, body


def chunked(answer):
    head, body = body_of(answer)
    head = re.sub(rb"Content-Length: \d+", b"Transfer-Encoding: chunked", head)
    pieces = [body[i:i + 700] for i in range(0, len(body), 700)]
    return head + b"\r\n\r\n" + b"".join(b"%x\r\n%s\r\n" % (len(p), p) for p in pieces) + b"0\r\n\r\n"


def compressed(answer):
    head, body = body_of(answer)
    packed = gzip.compress(body)
    head = re.sub(rb"Content-Length: \d+", b"Content-Encoding: gzip\r\nContent-Length: %d" % len(packed), head)
    return head + b"\r\n\r\n" + packed


def dime(answer):
    """The envelope as the one record of a DIME message."""
    head, body = body_of(answer)
    kind = b"http://www.w3.org/2003/05/soap-envelope"
    ident = b"cid:id0"

    def padded(field):
        return field + bytes(-len(field) % 4)

    record = (bytes([0x08 | 0x04 | 0x02, 0x20]) + struct.pack(">HHHI", 0, len(ident), len(kind), len(body)) +
              padded(ident) + padded(kind) + padded(body))
    head = re.sub(rb"Content-Type: [^\r]*", b"Content-Type: application/dime", head)
    head = re.sub(rb"Content-Length: \d+", b"Content-Length: %d" % len(record), head)
    return head + b"\r\n\r\n" + record


def capture(build_dir, scenario, runs):
    with Relay(build_dir) as relay, Emulator(EMULATOR_ADDRESS, scenario, build_dir):
        for args in runs:
            cvtest.run(build_dir, args, timeout=300)
    return relay.exchanges


def write(directory, name, data):
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", required=True)
    build_dir = os.path.abspath(parser.parse_args().build_dir)
    work = tempfile.mkdtemp(prefix="cvfuzz-capture-")
    try:
        image = make_image.write(os.path.join(work, "fw-3.60.bin"), version="3.60")
        os.makedirs(os.path.join(work, "log"))
        common = ["-target", RELAY_ADDRESS, "-user", "admin", "-passwd", "admin", "-cacert",
                  cvtest.ca_file(build_dir), "-l", os.path.join(work, "log")]
        exchanges = []
        # First, so that each operation keeps its fault answer.
        faults = [{"operation": "getCvInfo", "kind": "controllerFault", "code": 31, "text": "busy"},
                  {"operation": "getRackName", "kind": "emptyDetail"},
                  {"operation": "getCvStatus", "kind": "faultWithoutDetail"},
                  {"operation": "getCvNetworkInfo", "kind": "wrongElement", "element": "getCvInfoResponse"}]
        for fault in faults:
            exchanges += capture(build_dir, {"timing": FAST, "faults": [fault]}, [common + ["-d"]])
        exchanges += capture(build_dir, {"timing": dict(FAST, heartbeatMs=50)},
                             [common + ["-d"], common + ["-file", image, "-s", "-f"]])
    finally:
        shutil.rmtree(work)

    answers = os.path.join(HERE, "corpus", "fuzz_answers")
    requests = os.path.join(HERE, "corpus", "fuzz_emulator_requests")
    for directory in (answers, requests):
        shutil.rmtree(directory, ignore_errors=True)
        os.makedirs(directory)
    kept = {}
    framed = set()
    seen = set()
    for request, answer in exchanges:
        operation = operation_of(request)
        digest = hashlib.sha256(SESSION_KEY.sub(b"", request) + answer).digest()
        if operation not in OPERATIONS or digest in seen:
            continue
        seen.add(digest)
        count = kept.get(operation, 0)
        if count >= KEEP_PER_OPERATION:
            continue
        kept[operation] = count + 1
        name = "%s-%d" % (operation, count + 1)
        write(requests, name, SESSION_KEY.sub(lambda m: m.group(1) + b"x" * 32 + m.group(3), request))
        if not answer:
            continue
        selector = bytes([OPERATIONS.index(operation)])
        write(answers, name, selector + answer)
        if operation not in framed and b"Content-Length" in answer:
            framed.add(operation)
            write(answers, name + "-chunked", selector + chunked(answer))
            write(answers, name + "-gzip", selector + compressed(answer))
            write(answers, name + "-dime", selector + dime(answer))
    for operation in OPERATIONS:
        print("%-22s %d exchanges" % (operation, kept.get(operation, 0)))


main()
