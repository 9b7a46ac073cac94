"""The helpers of the end-to-end scripts (tests/<area>/e2e_*.py) in one import, one helper
for each job:

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
    import cvtest

- cvupgrade run piped, line by line as its output comes, or on a pseudo-terminal with the
  keys to type: run, run_lines, run_pty, ENTER, CTRL_C, ...; any command on a pseudo-terminal
  (a shell that runs cvupgrade among other things): run_pty_command (cvrun.py);
- cvemu with a scenario, its certificate pin and CA, the requests it recorded: Emulator; the
  options that give it the build tree's test certificate: certificate_options;
  the usual scenario of an enclosure of two controllers, or one: enclosure (emulator.py);
- the runner of a script's scenarios and its checks, one run's log directory and command
  line, the log read against its time stamps: run_scenarios, Check, expect, expect_equal,
  Run, log_directory, log_lines, stamped_entries, has_stamped_line; the deployment
  manager's lines read: deployment_line (scenario_runner.py);
- the texts the program is to print and log, from tests/support/ExpectedTexts.h, the
  C++ tests' own: EXPECTED (expected_texts.py);
- a TLS server of the test's own on port 443: TlsListener (tls_peer.py);
- firmware images: make_image.write, make_image.build (make_image.py, a command too); result documents
  validated against their schema: result_schema.load (result_schema.py)."""
import make_image
import result_schema
from cvrun import ARROW_LEFT, ARROW_UP, CTRL_C, DELETE, ENTER, binary, ca_file, run, run_lines, run_pty, run_pty_command
from emulator import PASSWORD, Emulator, EmulatorError, certificate_options, enclosure
from expected_texts import EXPECTED
from scenario_runner import (Check, Failure, Run, deployment_line, expect, expect_equal, has_stamped_line,
                             log_directory, log_lines, read, run_scenarios, stamped_entries)
from tls_peer import TlsListener

__all__ = ["make_image", "result_schema",
           "ARROW_LEFT", "ARROW_UP", "CTRL_C", "DELETE", "ENTER", "binary", "ca_file", "run", "run_lines", "run_pty",
           "run_pty_command",
           "PASSWORD", "Emulator", "EmulatorError", "certificate_options", "enclosure",
           "EXPECTED",
           "Check", "Failure", "Run", "deployment_line", "expect", "expect_equal", "has_stamped_line",
           "log_directory", "log_lines", "read", "run_scenarios", "stamped_entries",
           "TlsListener"]
