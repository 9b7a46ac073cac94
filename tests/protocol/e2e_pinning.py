#!/usr/bin/env python3
"""Certificate pinning (-pinnedpubkey) of the real cvupgrade against the emulated controller:
the pin cvemu logs lets a discovery through with -insecure or with the CA, a wrong pin is refused
with 1017 naming the key the controller presented, and malformed pins are a bad command line."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

import cvtest  # noqa: E402
from cvtest import EXPECTED, Emulator, Run, has_stamped_line, run_scenarios  # noqa: E402

# Digests of other keys: well-formed, never the emulator's.
OTHER_PIN = "sha256//47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="
THIRD_PIN = "sha256//AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="


def discover(args, address, trust):
    """A silent discovery with the trust options trust(pin of the emulator)."""
    run = Run(args, address)
    with Emulator(address, {}, args.build_dir) as emu:
        pin = emu.pin()
        result = cvtest.run(args.build_dir, run.options(["-d"], password="admin", trust=trust(pin)), timeout=60)
    return run, pin, result


def check_discovered(check, run, result):
    check.equal("exit status", result.status, 21)
    check.true("discovery file", os.path.exists(os.path.join(run.directory, "cvdata.xml")))


def right_pin_insecure(args, check):
    run, _, result = discover(args, "127.0.0.150", lambda pin: ["-insecure", "-pinnedpubkey", pin])
    check_discovered(check, run, result)


def right_pin_with_ca(args, check):
    ca = cvtest.ca_file(args.build_dir)
    run, _, result = discover(args, "127.0.0.151", lambda pin: ["-cacert", ca, "--pinnedpubkey", pin])
    check_discovered(check, run, result)


def right_pin_among_others(args, check):
    run, _, result = discover(args, "127.0.0.152",
                              lambda pin: ["/insecure", "/pinnedpubkey", OTHER_PIN + ";" + pin + ";" + THIRD_PIN])
    check_discovered(check, run, result)


def wrong_pin(args, check, address, trust):
    run, pin, result = discover(args, address, lambda _: trust + ["-pinnedpubkey", OTHER_PIN + ";" + THIRD_PIN])
    message = (EXPECTED.IDENTITY_UNVERIFIED_MESSAGE + EXPECTED.KEY_NOT_PINNED + pin + EXPECTED.KEY_MATCHES_NO_PIN +
               pin + ".")
    check.equal("exit status", result.status, 166)
    # The report names the pin; the line after it, the names the certificate is issued for.
    check.true("console error naming the presented pin",
               result.output.endswith("\nError: 1017: " + message + "\n\n" + EXPECTED.TEST_CERTIFICATE_NAMES_HINT +
                                      "\n\n"), repr(result.output))
    check.true("log error", has_stamped_line(run.log(), "ROLLKIT_CV_ERR:1017:" + message), run.log())
    check.true("no discovery file", not os.path.exists(os.path.join(run.directory, "cvdata.xml")))


def wrong_pin_with_ca(args, check):
    wrong_pin(args, check, "127.0.0.153", ["-cacert", cvtest.ca_file(args.build_dir)])


def wrong_pin_insecure(args, check):
    wrong_pin(args, check, "127.0.0.154", ["-insecure"])


def right_pin_does_not_excuse_an_untrusted_chain(args, check):
    # Without -cacert the system store decides the chain: the test CA is not in it.
    run, _, result = discover(args, "127.0.0.155", lambda pin: ["-pinnedpubkey", pin])
    check.equal("exit status", result.status, 166)
    check.true("chain failure message", "Error: 1017: " + EXPECTED.IDENTITY_UNVERIFIED_MESSAGE +
               EXPECTED.UNTRUSTED_ISSUER + EXPECTED.IDENTITY_UNVERIFIED_ADVICE + "\n" in result.output,
               repr(result.output))


MALFORMED = [
    "",
    "sha256//",
    "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=",  # no prefix
    "sha1//47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=",
    "sha256//47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU",  # no padding
    "sha256//AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==",  # 31 bytes
    "sha256//AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gIQ==",  # 34 bytes
    "sha256//47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU=",  # URL-safe alphabet
    OTHER_PIN + ";",
    OTHER_PIN + ";;" + THIRD_PIN,
    OTHER_PIN + ";not-a-pin",
]


def malformed_pins(args, check):
    for value in MALFORMED:
        for form in ("-pinnedpubkey", "/pinnedpubkey", "--pinnedpubkey"):
            result = cvtest.run(args.build_dir, ["-target", "127.0.0.156", "-user", "admin", "-passwd", "admin",
                                                 "-insecure", "-d", form, value], timeout=30)
            check.equal("exit status of %s %r" % (form, value), result.status, 140)
            # The value at fault is named after the error, under the option's first form.
            check.equal("console of %s %r" % (form, value), result.output,
                        EXPECTED.INVALID_COMMAND_LINE + '-pinnedpubkey "%s"' % value + EXPECTED.NOT_PINS)


SCENARIOS = [right_pin_insecure, right_pin_with_ca, right_pin_among_others, wrong_pin_with_ca, wrong_pin_insecure,
             right_pin_does_not_excuse_an_untrusted_chain, malformed_pins]


if __name__ == "__main__":
    sys.exit(run_scenarios(__doc__, SCENARIOS))
