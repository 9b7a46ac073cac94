#!/usr/bin/env python3
"""Check runs (-check) and result documents (-json FILE) of the real cvupgrade against the
emulated controller: what a check run says, the status it ends with, that nothing is uploaded
or flashed (the emulator's recording), and the documents of a check, a discovery and a failure,
each validated against docs/result.schema.json. The document of a whole update is checked by
e2e_update.py and tests/update/UpdateProcedureTest.cpp; the check through intermediate images by
UpdateProcedureTest.cpp, which can give the procedure a table of them."""
import os
import shutil
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

import cvtest  # noqa: E402
from cvtest import (EXPECTED, Emulator, Run, enclosure, has_stamped_line, make_image, result_schema,  # noqa: E402
                    run_scenarios)

IMAGES = tempfile.mkdtemp(prefix="cv-e2e-result-")
WOULD_UPDATE_BOTH = "Would update bay 1 (Active) from 3.50 to 3.60 and bay 2 (Standby) from 3.50 to 3.60"
# Requests that change the enclosure, or begin to watch for a flash: none may reach it in a check run.
CHANGING = ("subscribeForEvents", "uploadFile", "flashCvRom", "flashCvRomEnhanced")


def image(name, version="3.60"):
    return make_image.write(os.path.join(IMAGES, name), version=version, payload=1000)


def controller_checksum(path):
    """The checksum the controller computes: CRC-32 without its final complement."""
    with open(path, "rb") as f:
        return "%08x" % (zlib.crc32(f.read()) ^ 0xFFFFFFFF)


def record_dir(run):
    return os.path.join(run.base, "record")


def check_run(args, address, scenario, options, mode_options=("-s",)):
    """A check run with a result document; returns the run, the result, the operations the
    emulator received and the document (validated)."""
    run = Run(args, address)
    document_path = os.path.join(run.base, "result.json")
    with Emulator(address, scenario, args.build_dir, record_dir=record_dir(run)) as emu:
        result = cvtest.run(args.build_dir, run.options(list(mode_options) + ["-check", "-json", document_path] +
                                                        options), timeout=60)
        operations = [operation for operation, _ in emu.requests()]
    return run, result, operations, result_schema.load(document_path)


def nothing_changed(check, operations, what):
    check.true(what + ": discovery recorded", "getCvInfo" in operations, operations)
    check.equal(what + ": changing requests", [op for op in operations if op in CHANGING], [])


def would_update(args, check):
    path = image("would.bin")
    run, result, operations, document = check_run(args, "127.0.0.136", enclosure(), ["-file", path], mode_options=())
    check.equal("exit status", result.status, 22)
    check.true("plan on the console", result.output.endswith("\n" + WOULD_UPDATE_BOTH + "\n"), result.output)
    check.true("no question", "(yes/no)" not in result.output, result.output)
    check.true("plan logged", has_stamped_line(run.log(), WOULD_UPDATE_BOTH), run.log())
    check.true("no error entry", "ROLLKIT_CV_ERR" not in run.log(), run.log())
    nothing_changed(check, operations, "would update")
    check.equal("document outcome", (document["mode"], document["status"], document["exit_status"]),
                ("check", 4022, 22))
    check.equal("image", document["image"], {"path": path, "version": "3.60", "size": os.path.getsize(path),
                                             "crc32": controller_checksum(path)})
    check.equal("before", [(c["bay"], c["role"], c["firmware"]) for c in document["before"]],
                [(1, "active", "3.50"), (2, "standby", "3.50")])
    check.equal("after", document["after"], None)
    check.equal("log", document["log"], os.path.join(run.directory, "cv.log"))
    check.true("no password", "s3cret" not in open(os.path.join(run.base, "result.json")).read())


def check_outcomes(args, check):
    """The status a check ends with is the one the update would end with before its watch."""
    cases = [
        # (name, active, standby, image version, options, exit status, log text)
        ("same version", "3.60", "3.60", "3.60", [], 60, "ROLLKIT_CV_ERR:4060:"),
        ("newer installed", "3.70", "3.70", "3.60", [], 80, "ROLLKIT_CV_ERR:4080:"),
        ("rewrite forced", "3.60", "3.60", "3.60", ["-f"], 22,
         "Would update bay 1 (Active) from 3.60 to 3.60 and bay 2 (Standby) from 3.60 to 3.60"),
        ("downgrade forced", "3.70", "3.70", "3.60", ["-f"], 22,
         "Would update bay 1 (Active) from 3.70 to 3.60 and bay 2 (Standby) from 3.70 to 3.60"),
        ("newer Active, older Standby", "3.70", "3.50", "3.60", [], 22,
         "Would update bay 1 (Active) from 3.70 to 3.60 and bay 2 (Standby) from 3.50 to 3.60"),
        ("-version differs", "3.50", "3.50", "3.60", ["-version", "3.70"], 166,
         EXPECTED.VERSION_MISMATCH_ENTRY),
        ("unsupported target", "2.25", "2.25", "2.2f", [], 166,
         "ROLLKIT_CV_ERR:4166:" + EXPECTED.UNSUPPORTED_VERSION + "2.2f" + EXPECTED.NOT_SUPPORTED),
    ]
    for name, active, standby, version, options, status, logged in cases:
        path = image(name.replace(" ", "-") + ".bin", version)
        run, result, operations, document = check_run(args, "127.0.0.137", enclosure(active, standby),
                                                      ["-file", path] + options)
        check.equal(name + ": exit status", result.status, status)
        check.equal(name + ": console", result.output, "")
        check.true(name + ": log", logged in run.log(), run.log())
        nothing_changed(check, operations, name)
        check.equal(name + ": document", (document["mode"], document["exit_status"]), ("check", status))


def single_controller_in_deployment_mode(args, check):
    path = image("single.bin")
    run, result, operations, document = check_run(args, "127.0.0.138", enclosure(standby=None), ["-file", path],
                                                  mode_options=("-SMPJTB",))
    check.equal("exit status", result.status, 22)
    # The update prints no deployment line before its watch, so neither does the check.
    check.equal("console", result.output, "")
    check.true("plan logged", has_stamped_line(run.log(), "Would update bay 1 (Active) from 3.50 to 3.60"), run.log())
    nothing_changed(check, operations, "single controller")
    check.equal("before", [(c["bay"], c["role"]) for c in document["before"]], [(1, "active")])


def check_with_discovery_is_invalid(args, check):
    run = Run(args, "127.0.0.139")
    document_path = os.path.join(run.base, "result.json")
    result = cvtest.run(args.build_dir, run.options(["-d", "-check", "-json", document_path]), timeout=30)
    check.equal("exit status", result.status, 140)
    check.true("no document", not os.path.exists(document_path))


def discovery_document(args, check):
    run = Run(args, "127.0.0.140")
    document_path = os.path.join(run.base, "result.json")
    with Emulator(run.address, enclosure(), args.build_dir):
        result = cvtest.run(args.build_dir, run.options(["-d", "-s", "-json", document_path]), timeout=60)
    check.equal("exit status", result.status, 21)
    document = result_schema.load(document_path)
    check.equal("outcome", (document["mode"], document["status"], document["exit_status"]), ("discovery", 4021, 21))
    check.equal("discovery file", document["discovery_file"], os.path.join(run.directory, "cvdata.xml"))
    check.true("discovery file written", os.path.isfile(document["discovery_file"]))
    check.equal("image", document["image"], None)
    check.equal("after", document["after"], None)
    check.equal("serials", [c["serial"] for c in document["before"]], ["CVSN000001", "CVSN000002"])
    check.equal("mode 0640", os.stat(document_path).st_mode & 0o7777, 0o640)


def failure_document(args, check):
    run = Run(args, "127.0.0.141")
    document_path = os.path.join(run.base, "result.json")
    with Emulator(run.address, enclosure(), args.build_dir):
        result = cvtest.run(args.build_dir, run.options(["-s", "-json", document_path, "-file", image("refused.bin")],
                                                        password="wrong"), timeout=60)
    check.equal("exit status", result.status, 160)
    document = result_schema.load(document_path)
    check.equal("outcome", (document["mode"], document["status"], document["exit_status"]), ("update", 150, 160))
    check.true("message", document["message"] != "", document)
    check.equal("before", document["before"], None)
    check.equal("image", document["image"], None)
    check.true("no password", "wrong" not in open(document_path).read())


def unusable_result_files(args, check):
    """Refused before the run connects: nothing reaches the controller and no document is written."""
    run = Run(args, "127.0.0.142")
    open_directory = os.path.join(run.base, "open")
    os.mkdir(open_directory)
    os.chmod(open_directory, 0o777)
    victim = os.path.join(run.base, "victim")
    with open(victim, "w") as f:
        f.write("root only\n")
    link = os.path.join(run.base, "link.json")
    os.symlink(victim, link)
    os.symlink(run.base, os.path.join(run.base, "via"))
    cases = [("directory others may write", os.path.join(open_directory, "r.json")),
             ("symbolic link at the name", link),
             ("symbolic link on the way", os.path.join(run.base, "via", "r.json")),
             ("missing directory", os.path.join(run.base, "missing", "r.json"))]
    with Emulator(run.address, enclosure(), args.build_dir, record_dir=record_dir(run)) as emu:
        for name, path in cases:
            result = cvtest.run(args.build_dir, run.options(["-json", path, "-file", image("unused.bin")]), timeout=30)
            check.equal(name + ": exit status", result.status, 171)
            check.equal(name + ": console", result.output,
                        "\nError: 4171: " + EXPECTED.RESULT_FILE_FAILED_MESSAGE + path + "\n\n")
        check.equal("requests", emu.requests(), [])
    check.equal("victim", open(victim).read(), "root only\n")
    check.true("nothing written", not os.path.exists(os.path.join(open_directory, "r.json")))
    check.true("no log", not os.path.exists(run.directory))


def relative_path_from_the_working_directory(args, check):
    run = Run(args, "127.0.0.143")
    os.mkdir(os.path.join(run.base, "out"))
    with Emulator(run.address, enclosure(), args.build_dir):
        result = cvtest.run(args.build_dir, run.options(["-d", "-s", "-json", "out/r.json"]), timeout=60,
                            cwd=run.base)
    check.equal("exit status", result.status, 21)
    document = result_schema.load(os.path.join(run.base, "out", "r.json"))
    check.equal("mode", document["mode"], "discovery")
    check.equal("nothing else", sorted(os.listdir(os.path.join(run.base, "out"))), ["r.json"])


SCENARIOS = [would_update, check_outcomes, single_controller_in_deployment_mode, check_with_discovery_is_invalid,
             discovery_document, failure_document, unusable_result_files, relative_path_from_the_working_directory]

if __name__ == "__main__":
    status = run_scenarios(__doc__, SCENARIOS)
    shutil.rmtree(IMAGES, ignore_errors=True)
    sys.exit(status)
