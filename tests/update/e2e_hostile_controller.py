#!/usr/bin/env python3
"""The real cvupgrade against a hostile emulated controller.
Faults with codes outside the controller's own range are its failure (exit status 165), never an
outcome of the run nor one of the client's own statuses."""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

import cvrun  # noqa: E402
from emulator import Emulator  # noqa: E402
from scenario_runner import STAMP, Run, run_scenarios  # noqa: E402

SCENARIO = {"user": "admin", "password": "s3cret"}


def with_fault(operation, code, text):
    return dict(SCENARIO, faults=[{"operation": operation, "kind": "controllerFault", "code": code, "text": text}])


def foreign_code(address, operation, code, mode, mode_options):
    def scenario(args, check):
        run = Run(args, address)
        text = "fault %d on %s" % (code, operation)
        with Emulator(run.address, with_fault(operation, code, text), args.build_dir):
            options = run.options(["-d"] + mode_options)
            if mode == "interactive":
                result = cvrun.run_pty(args.build_dir, options, timeout=60)
            else:
                result = cvrun.run(args.build_dir, options, timeout=60)
        message = "%s (controller error %d)" % (text, code)
        check.equal("exit status", result.status, 165)
        if mode == "interactive":
            check.true("console error", result.output.endswith("\nError: 1019: " + message + "\n\n"),
                       repr(result.output))
        else:
            check.equal("console", result.output, "")
        check.true("log entry", re.search(r"(?m)^" + STAMP + re.escape("ROLLKIT_CV_ERR:1019:" + message) + "$",
                                          run.log()) is not None, run.log())
        check.true("no report", not os.path.exists(os.path.join(run.directory, "cvdata.xml")))
        check.true("no finish line", "CV system discovery finished." not in run.log(), run.log())

    scenario.__name__ = "code_%d_on_%s_%s" % (code, operation, mode)
    return scenario


FOREIGN_CODES = [
    foreign_code("127.0.0.245", "userLogIn", 4020, "deployment", ["-SMPJTB"]),
    foreign_code("127.0.0.246", "userLogIn", 4021, "silent", ["-s"]),
    foreign_code("127.0.0.247", "userLogIn", 1003, "interactive", []),
    foreign_code("127.0.0.248", "userLogIn", 1006, "deployment", ["-SMPJTB"]),
    foreign_code("127.0.0.249", "getRackName", 4020, "interactive", []),
    foreign_code("127.0.0.250", "getCvInfo", 4021, "deployment", ["-SMPJTB"]),
    foreign_code("127.0.0.251", "getCvStatus", 1006, "silent", ["-s"]),
    foreign_code("127.0.0.252", "getRackName", 99999, "deployment", ["-SMPJTB"]),
    foreign_code("127.0.0.253", "userLogIn", 0, "silent", ["-s"]),
]

SCENARIOS = FOREIGN_CODES

if __name__ == "__main__":
    sys.exit(run_scenarios(__doc__, SCENARIOS))
