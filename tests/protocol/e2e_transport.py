#!/usr/bin/env python3
"""The real cvupgrade against peers it must refuse at the transport: a -cacert that is
no usable CA file (refused at once, exit 166, the message names the file) and, under
an OpenSSL configuration that allows everything, a TLS 1.1-only peer and a TLS 1.2
peer without forward secrecy (refused as a connection that cannot be made, exit 101)."""
import os
import socket
import ssl
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

import cvtest  # noqa: E402
from cvtest import EXPECTED, Run, TlsListener, run_scenarios  # noqa: E402

# What a lax system configuration may say: every protocol version, every cipher.
PERMISSIVE_OPENSSL_CONF = """openssl_conf = cv_test_conf
[cv_test_conf]
ssl_conf = cv_test_ssl
[cv_test_ssl]
system_default = cv_test_default
[cv_test_default]
MinProtocol = TLSv1
CipherString = ALL:@SECLEVEL=0
"""


class TlsPeer(TlsListener):
    """Serves the emulator's certificate restricted to the given protocol version and
    ciphers; counts the connections and the handshakes that complete."""

    def __init__(self, address, build_dir, version, ciphers):
        super().__init__(address, build_dir)
        self.context.minimum_version = version
        self.context.maximum_version = version
        self.context.set_ciphers(ciphers)
        self.handshakes = 0
        self.connections = 0

    def serve(self, connection):
        self.connections += 1
        connection.settimeout(10)
        try:
            with self.context.wrap_socket(connection, server_side=True):
                self.handshakes += 1
        except (ssl.SSLError, OSError):
            connection.close()


def permissive_environment():
    handle, path = tempfile.mkstemp(prefix="cv-e2e-openssl-", suffix=".cnf")
    with os.fdopen(handle, "w") as conf:
        conf.write(PERMISSIVE_OPENSSL_CONF)
    return path


def refused_peer(args, check, address, version, ciphers):
    run = Run(args, address)
    conf = permissive_environment()
    try:
        # The peer is sound: a client under the same configuration completes the handshake.
        with TlsPeer(address, args.build_dir, version, ciphers) as peer:
            probe = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
            probe.check_hostname = False
            probe.verify_mode = ssl.CERT_NONE
            probe.minimum_version = ssl.TLSVersion.MINIMUM_SUPPORTED
            probe.set_ciphers("ALL:@SECLEVEL=0")
            with socket.create_connection((address, 443), timeout=10) as raw:
                with probe.wrap_socket(raw):
                    pass
            result = cvtest.run(args.build_dir, run.options(["-d", "-s"]), env={"OPENSSL_CONF": conf}, timeout=60)
        check.equal("exit status", result.status, 101)
        check.true("log error", "ROLLKIT_CV_ERR:1013:" in run.log(), run.log())
        check.equal("handshakes completed (the probe's only)", peer.handshakes, 1)
        check.true("cvupgrade connected", peer.connections >= 2)
    finally:
        os.unlink(conf)


def tls11_only_peer(args, check):
    refused_peer(args, check, "127.0.0.225", ssl.TLSVersion.TLSv1_1, "ALL:@SECLEVEL=0")


def rsa_key_exchange_peer(args, check):
    refused_peer(args, check, "127.0.0.226", ssl.TLSVersion.TLSv1_2, "AES256-GCM-SHA384")


def unusable_ca_file(args, check):
    directory = tempfile.mkdtemp(prefix="cv-e2e-cacert-")
    fifo = os.path.join(directory, "fifo.pem")
    os.mkfifo(fifo)
    cases = [(fifo, "not a regular file"), (directory, "not a regular file"),
             (os.path.join(directory, "missing.pem"), "No such file or directory")]
    try:
        for path, reason in cases:
            run = Run(args, "127.0.0.227")
            result = cvtest.run(args.build_dir, run.options(["-d"], trust=["-cacert", path]), timeout=30)
            message = EXPECTED.CA_FILE_UNUSABLE_MESSAGE + path + ": " + reason + EXPECTED.CA_FILE_UNUSABLE_ADVICE
            check.equal(path + ": exit status", result.status, 166)
            check.true(path + ": console", ("Error: 1018: " + message + "\n") in result.output, repr(result.output))
            check.true(path + ": log", ("ROLLKIT_CV_ERR:1018:" + message) in run.log(), run.log())
    finally:
        os.unlink(fifo)
        os.rmdir(directory)


SCENARIOS = [tls11_only_peer, rsa_key_exchange_peer, unusable_ca_file]


if __name__ == "__main__":
    sys.exit(run_scenarios(__doc__, SCENARIOS))
