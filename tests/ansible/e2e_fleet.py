#!/usr/bin/env python3
"""The corvanel.enclosure collection with the real ansible-core, the real cvupgrade and emulated
enclosures: two at 3.50 to be brought to 3.60, one at 3.60 already, one that refuses the fleet's
password, one left half-done by an earlier update (bay 1 at 3.50, bay 2 at 3.60) and one given a
CA certificate path that cvupgrade would read as an option; check mode must predict the real run's
verdict for each. One more enclosure, at 3.70, serves the module-level cases (cv_info, a downgrade
without allow_downgrade, an image that does not carry the version asked for, values refused before
cvupgrade runs), and two with a slow flash the task timeout that stops an update.

The collection is built with ansible-galaxy and installed from the archive, as an operator would.
The cases come in four independent parts (--part: modules, timeout, rollout, delegates), each a CTest
test of its own; without --part the script runs them all, one after the other."""
import argparse
import contextlib
import json
import os
import re
import shutil
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, HERE)

from emulator import Emulator  # noqa: E402
from fleet import Fleet  # noqa: E402
from scenario_runner import Failure, expect, expect_equal  # noqa: E402

PASSWORD = "Fleet-pw-4711"
OTHER_PASSWORD = "Other-pw-0815"
ADDRESSES = {"enc-badpass": "127.0.0.171", "enc-a": "127.0.0.172", "enc-b": "127.0.0.173",
             "enc-current": "127.0.0.174", "enc-half": "127.0.0.68", "enc-optlike": "127.0.0.69",
             "enc-notake": "127.0.0.74", "enc-newer": "127.0.0.75", "enc-wrongimage": "127.0.0.76"}
# Installed versions, bay 1 and bay 2.
VERSIONS = {"enc-badpass": ("3.50", "3.50"), "enc-a": ("3.50", "3.50"), "enc-b": ("3.50", "3.50"),
            "enc-current": ("3.60", "3.60"), "enc-half": ("3.50", "3.60"), "enc-optlike": ("3.50", "3.50"),
            "enc-notake": ("3.50", "3.50"), "enc-newer": ("3.70", "3.70"), "enc-wrongimage": ("3.50", "3.50")}
# The Standby of enc-notake comes back from its first flash at the version it had.
NOT_TAKEN = {"enc-notake": {"flashesNotTaken": [1]}}
# The enclosure given a CA path that cvupgrade would read as an option never runs it.
NEVER_RUN = ["enc-optlike"]
# The enclosures that check mode and the real run refuse alike: a refused login, the option-like CA
# path, a newer installed version (80) and an image that does not carry the version (166).
REFUSED = ["enc-badpass", "enc-optlike", "enc-newer", "enc-wrongimage"]
OPTION_REFUSED = "would be read by cvupgrade as an option"
SINGLE_ADDRESS = "127.0.0.175"
SLOW_ADDRESSES = {"slow-worker": "127.0.0.70", "slow-module": "127.0.0.73", "slow-deadline": "127.0.0.77"}
UPLOADS = ("uploadFile",)
FLASHES = ("flashCvRom", "flashCvRomEnhanced")
# What Ansible puts in place of a no_log value it finds in a result (banners are longer runs).
MASKED = r"(?<!\*)\*{8}(?!\*)"
REFUSED_LOGIN = "refused the user name or password"

MODULE_PLAYBOOK = """
- name: Module cases against one enclosure
  hosts: localhost
  gather_facts: false
  # The collection's action group sets the connection once for both modules.
  module_defaults:
    group/corvanel.enclosure.cv:
      target: "{{ address }}"
      user: admin
      password: "{{ password }}"
      ca_cert: "{{ ca_cert }}"
      log_dir: "{{ log_dir }}"
      cvupgrade: "{{ program }}"
  tasks:
    - name: Read the enclosure
      corvanel.enclosure.cv_info: {}
      register: info
    - name: Read it without verifying the certificate
      corvanel.enclosure.cv_info:
        validate_certs: false
      register: insecure
    - name: Read it with its key pinned instead
      corvanel.enclosure.cv_info:
        validate_certs: false
        pinned_pubkey: "{{ pin }}"
      register: pinned
    - name: Downgrade without allow_downgrade
      corvanel.enclosure.cv_firmware:
        image: "{{ image_360 }}"
        version: "3.60"
      register: downgrade
      ignore_errors: true
    - name: An image that does not carry the version asked for
      corvanel.enclosure.cv_firmware:
        image: "{{ image_360 }}"
        version: "3.80"
      register: wrong_image
      ignore_errors: true
    # Refused before cvupgrade runs.
    - name: A version written as a number
      corvanel.enclosure.cv_firmware:
        image: "{{ image_360 }}"
        version: 3.60
      register: float_version
      ignore_errors: true
    - name: A CA certificate that cvupgrade would take for an option
      corvanel.enclosure.cv_info:
        ca_cert: "-insecure"
      register: option_ca
      ignore_errors: true
    - name: A log directory that cvupgrade would take for an option
      corvanel.enclosure.cv_info:
        log_dir: /s
      register: option_log_dir
      ignore_errors: true
    - name: A cvupgrade that does not exist
      corvanel.enclosure.cv_info:
        cvupgrade: "{{ log_dir }}/no-such-cvupgrade"
      register: missing_program
      ignore_errors: true
    # A task environment is one of the things that send the module to a Python process of its own
    # instead of running it in the controller's worker; both ways must give the same result.
    - name: Read the enclosure in a module process
      corvanel.enclosure.cv_info: {}
      environment:
        CV_CASE: module-process
      register: info_module
    - name: Downgrade without allow_downgrade, in a module process
      corvanel.enclosure.cv_firmware:
        image: "{{ image_360 }}"
        version: "3.60"
      environment:
        CV_CASE: module-process
      register: downgrade_module
      ignore_errors: true
    - name: Keep the results
      ansible.builtin.copy:
        content: "{{ {'info': info, 'insecure': insecure, 'pinned': pinned, 'downgrade': downgrade,
                      'wrong_image': wrong_image, 'float_version': float_version, 'option_ca': option_ca,
                      'option_log_dir': option_log_dir, 'missing_program': missing_program,
                      'info_module': info_module, 'downgrade_module': downgrade_module,
                      'fact': cv_enclosure} | to_json }}"
        dest: "{{ results }}"
        mode: "0600"
"""

# A role used the ordinary way: Ansible's own serial and max_fail_percentage, no summary play.
ORDINARY_PLAYBOOK = """
- name: Rolling update the ordinary way
  hosts: enclosures
  gather_facts: false
  serial: 2
  max_fail_percentage: 0
  roles:
    - corvanel.enclosure.rolling_update
"""

# An update stopped by the task's timeout during the flash, once in the controller's worker and once
# in a module process of its own (a task environment sends it there), and one stopped by the module's
# own update_timeout.
TIMEOUT_PLAYBOOK = """
- name: Updates stopped by a timeout
  hosts: slow
  gather_facts: false
  tasks:
    - name: Update with a timeout shorter than the flash
      corvanel.enclosure.cv_firmware:
        target: "{{ ansible_host }}"
        user: admin
        password: "{{ cv_password }}"
        ca_cert: "{{ cv_ca_cert }}"
        log_dir: "{{ cv_log_dir }}"
        cvupgrade: "{{ cv_cvupgrade }}"
        image: "{{ cv_image }}"
        version: "3.60"
        update_timeout: "{{ update_timeout | default(omit) }}"
      environment: "{{ task_environment }}"
      timeout: "{{ task_timeout }}"
      register: stopped
      ignore_errors: true
    - name: Keep the result
      ansible.builtin.copy:
        content: "{{ stopped | to_json }}"
        dest: "{{ results }}/{{ inventory_hostname }}.json"
        mode: "0600"
      delegate_to: localhost
"""


def operations(emu, names):
    return [op for op, _ in emu.requests() if op in names]


def upload_time(record_dir):
    """When the emulator had read the upload request (its recording's modification time)."""
    names = [n for n in os.listdir(record_dir) if n.endswith("-uploadFile.http")]
    expect_equal(len(names), 1, "recorded uploads in %s" % record_dir)
    return os.stat(os.path.join(record_dir, names[0])).st_mtime


def scenario(versions, password=PASSWORD, rack="Rack", standby=None, **more):
    more.update(password=password, rackName=rack,
                controllers=[{"bay": 1, "role": "ACTIVE", "fwVersion": versions[0]},
                             dict(standby or {}, bay=2, role="STANDBY", fwVersion=versions[1])])
    return more


def verdicts(run):
    """Each enclosure's outcome in a summary: changed (updated, or would be), ok, failed with the exit
    status its message names (or the message itself when cvupgrade did not run)."""
    found = {}
    for key, verdict in (("updated", "changed"), ("would_update", "changed"), ("current", "ok"),
                         ("not_attempted", "not attempted")):
        for host in run.summary[key]:
            found[host] = verdict
    for host, message in run.summary["failures"].items():
        status = re.search(r"exit status (\d+)", message)
        found[host] = "failed: %s" % (status.group(1) if status else message)
    return found


def cvupgrade_processes(log_dir):
    """The cvupgrade processes that log under log_dir (each test run has its own)."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                words = f.read().decode("utf-8", "replace").split("\0")
        except OSError:
            continue
        if words and os.path.basename(words[0]) == "cvupgrade" and log_dir in words:
            found.append((int(pid), " ".join(words)))
    return found


def expect_summary(run, what, **lists):
    expect(run.summary is not None, what, "wrote no summary: %r" % run)
    for key in ("updated", "would_update", "current", "failed", "not_attempted"):
        expect_equal(run.summary[key], sorted(lists.get(key, [])), "%s: %s" % (what, key))


def expect_recap(run, what, changed, failed):
    expect_equal(sorted(run.recap), sorted(ADDRESSES), "%s: hosts in the recap" % what)
    for host, counters in run.recap.items():
        expect_equal(counters["changed"], 1 if host in changed else 0, "%s: changed count of %s" % (what, host))
        expect_equal(counters["failed"], 1 if host in failed else 0, "%s: failed count of %s" % (what, host))
        expect_equal(counters["unreachable"], 0, "%s: unreachable count of %s" % (what, host))


def expect_refused_login(run, what):
    message = run.summary["failures"].get("enc-badpass", "")
    expect(REFUSED_LOGIN in message and "exit status 160" in message, what,
           "names no refused login: %r" % message)
    expect("; cvupgrade: " in message, what, "lacks cvupgrade's own message: %r" % message)


def check_documentation(fleet):
    for plugin, texts in (("corvanel.enclosure.cv_info", ["validate_certs", "firmware_version", "EXAMPLES"]),
                          ("corvanel.enclosure.cv_firmware", ["allow_downgrade", "upload_slots", "RETURN VALUES",
                                                              "update_needed"])):
        status, output = fleet.doc(plugin)
        expect_equal(status, 0, "ansible-doc %s exit status (%s)" % (plugin, output[-500:]))
        for text in texts:
            expect(text in output, "ansible-doc %s" % plugin, "lacks %r" % text)
    status, output = fleet.doc("-t", "role", "corvanel.enclosure.rolling_update")
    expect_equal(status, 0, "ansible-doc of the role exit status (%s)" % output[-500:])
    expect("cv_max_fail_percentage" in output, "ansible-doc of the role", "lacks cv_max_fail_percentage")


def check_discovery_files(fleet):
    """The modules' reader of cvdata.xml on the program's golden discovery files."""
    sys.path.insert(0, fleet.collections)
    from ansible_collections.corvanel.enclosure.plugins.module_utils import cvupgrade
    golden = os.path.join(fleet.source_dir, "tests", "update", "golden")
    cases = [
        ("cvdata-e2e-two-controllers.xml", "Lab <A&B>",
         [(1, "ACTIVE", "3.50", "cv-bay1", "SN<1>&'1'", "10.20.0.1", True, True),
          (2, "STANDBY", "3.40", "cv-bay2", "SN<2>&'2'", "10.20.0.2", False, False)]),
        ("cvdata-e2e-single-bay2.xml", "Rack-02",
         [(2, "ACTIVE", "3.60", "cv-bay2", "SN<2>&'2'", "10.20.0.2", True, True)]),
    ]
    for name, rack, controllers in cases:
        with open(os.path.join(golden, name), encoding="utf-8") as f:
            enclosure = cvupgrade.parse_discovery(f.read())
        expect_equal(enclosure["rack_name"], rack, "%s rack name" % name)
        expect_equal([(c["bay"], c["role"], c["firmware_version"], c["name"], c["serial_number"], c["ip_address"],
                       c["link_active"], c["logged_in_here"]) for c in enclosure["controllers"]],
                     controllers, "%s controllers" % name)
    for text in ("", "<CVInfo><ActiveCVInfo><BayNumber>x</BayNumber></ActiveCVInfo></CVInfo>", "<Other/>",
                 "<CVInfo><RackName>unclosed</CVInfo>"):
        try:
            cvupgrade.parse_discovery(text)
        except cvupgrade.CvError:
            continue
        raise Failure("a broken discovery file was read: %r" % text)
    for text, code in (("3.60", 0x360), ("3.6", None), ("10.0a", 0xA0A), ("3.600", None), ("3", None),
                       ("v3.60", None), ("", None)):
        expect_equal(cvupgrade.version_code(text), code, "version code of %r" % text)
    document = {"schema": "cvupgrade-result/1", "status": 4170, "exit_status": 170, "message": "bay 2 runs 3.50",
                "before": [{"bay": 1, "role": "active", "firmware": "3.50"}, {"bay": 2, "role": "standby", "firmware": "3.50"}],
                "after": [{"bay": 1, "role": "active", "firmware": "3.60"}, {"bay": 2, "role": "standby", "firmware": "3.50"}]}
    read = cvupgrade.parse_result(json.dumps(document))
    expect_equal((cvupgrade.document_versions(read["before"]), cvupgrade.document_versions(read["after"])),
                 ({"1": "3.50", "2": "3.50"}, {"1": "3.60", "2": "3.50"}), "result document versions")
    expect_equal(cvupgrade.document_versions(None), None, "versions of a run that did not get there")
    for broken in ("", "[]", json.dumps(dict(document, schema="cvupgrade-result/2")),
                   json.dumps(dict(document, after=[{"bay": "1", "role": "active", "firmware": "3.60"}])),
                   json.dumps(dict(document, before={"1": "3.50"})), json.dumps(dict(document, message=7))):
        try:
            cvupgrade.parse_result(broken)
        except cvupgrade.CvError:
            continue
        raise Failure("a broken result document was read: %r" % broken)


def step(text):
    print("%s %s" % (time.strftime("%H:%M:%S"), text), flush=True)


def rolling(fleet, *args, **extra):
    variables = {"cv_version": "3.60", "cv_serial": len(ADDRESSES), "cv_max_fail_percentage": 50}
    variables.update(extra)
    return fleet.playbook("corvanel.enclosure.rolling_update", *args, extra=variables, forks=len(ADDRESSES))


def fleet_hosts(fleet, names=None, **changes):
    """The inventory's hosts: the named enclosures (all by default) with their host variables, those
    given something wrong on purpose included: a CA path that cvupgrade would read as an option, and
    an image that does not carry the fleet's version."""
    wrong = {"enc-optlike": {"cv_ca_cert": "-insecure"}, "enc-wrongimage": {"cv_image": fleet.image("3.70")}}
    hosts = {}
    for name in names or ADDRESSES:
        hosts[name] = dict(wrong.get(name, {}), ansible_host=ADDRESSES[name])
        hosts[name].update(changes.get(name, {}))
    return hosts


def fleet_vars(fleet, **more):
    return dict(more, cv_password=PASSWORD, cv_image=fleet.image("3.60"))


def check_rollout(fleet, emus, records):
    fleet.write_inventory(fleet_hosts(fleet), fleet_vars(fleet, cv_upload_slots=1))

    step("stopped waves")
    # One failed enclosure in a wave of one: Ansible ends the playbook there, the later wave never
    # starts, and the summary play does not run.
    run = rolling(fleet, "--limit", "enc-badpass,enc-a", cv_serial=1, cv_max_fail_percentage=0)
    expect_equal(run.status, 2, "stopped waves: ansible-playbook exit status (%r)" % run)
    expect_equal(run.summary, None, "stopped waves: summary")
    expect_equal(sorted(run.recap), ["enc-badpass"], "stopped waves: hosts in the recap (%r)" % run)
    expect_equal(run.recap["enc-badpass"]["failed"], 1, "stopped waves: failed count")
    expect_equal(emus["enc-a"].requests(), [], "requests to the enclosure of the stopped wave")

    step("check mode")
    earlier = len(fleet.command_lines()[0])
    run = rolling(fleet, "--check", "--diff")
    # Each enclosure that is not at the version asked cvupgrade's own check (the refused login ends
    # at the discovery before it).
    checks = [line for line in fleet.command_lines()[0][earlier:] if line.split()[-3:-2] == ["-check"]]
    expect_equal(sorted(line.split()[line.split().index("-target") + 1] for line in checks),
                 sorted(ADDRESSES[name] for name in ("enc-a", "enc-b", "enc-half", "enc-notake", "enc-newer",
                                                     "enc-wrongimage")), "check runs (%r)" % checks)
    expect_equal(run.status, 2, "check mode: ansible-playbook exit status (%r)" % run)
    expect_summary(run, "check mode", would_update=["enc-a", "enc-b", "enc-half", "enc-notake"],
                   current=["enc-current"], failed=REFUSED)
    expect_recap(run, "check mode", changed=["enc-a", "enc-b", "enc-half", "enc-notake"],
                 failed=REFUSED)
    expect_refused_login(run, "check mode")
    for line in ("-bay 1 (ACTIVE): 3.50", "+bay 1 (ACTIVE): 3.60", "-bay 2 (STANDBY): 3.50",
                 "+bay 2 (STANDBY): 3.60"):
        expect(line in run.output, "check mode diff", "lacks %r" % line)
    expect_equal(run.summary["versions"]["enc-a"], {"before": {"1": "3.50", "2": "3.50"},
                                                    "after": {"1": "3.60", "2": "3.60"}}, "check mode versions")
    for name, emu in emus.items():
        expect_equal(operations(emu, UPLOADS + FLASHES), [], "check mode: uploads and flashes on %s" % name)
    predicted = verdicts(run)

    step("update")
    run = rolling(fleet, "-v", cv_serial=len(ADDRESSES))
    expect_equal(run.status, 2, "update: ansible-playbook exit status (%r)" % run)
    expect_summary(run, "update", updated=["enc-a", "enc-b", "enc-half"], current=["enc-current"],
                   failed=REFUSED + ["enc-notake"])
    expect_recap(run, "update", changed=["enc-a", "enc-b", "enc-half"],
                 failed=REFUSED + ["enc-notake"])
    expect_refused_login(run, "update")
    # Check mode cannot know that a flash will not take: there it predicts the update that the
    # real run then finds without effect on the Standby.
    real = verdicts(run)
    expect_equal((predicted.pop("enc-notake"), real.pop("enc-notake")), ("changed", "failed: 170"),
                 "verdicts for the flash that does not take")
    expect_equal(real, predicted, "check mode's verdicts against the real run's")
    expect(OPTION_REFUSED in run.summary["failures"]["enc-optlike"], "option-like CA path",
           "is not refused as an option: %r" % run.summary["failures"])
    for name in ("enc-a", "enc-b", "enc-half"):
        expect_equal(run.summary["versions"][name], {"before": dict(zip(("1", "2"), VERSIONS[name])),
                                                     "after": {"1": "3.60", "2": "3.60"}}, "versions of %s" % name)
    for name in ("enc-a", "enc-b", "enc-half", "enc-notake"):
        expect_equal(operations(emus[name], UPLOADS), ["uploadFile"], "uploads to %s" % name)
        expect_equal(len(operations(emus[name], FLASHES)), 1, "flash requests to %s" % name)
    for name in ["enc-current"] + REFUSED:
        expect_equal(operations(emus[name], UPLOADS + FLASHES), [], "uploads and flashes on %s" % name)
    for name, status in (("enc-newer", 80), ("enc-wrongimage", 166), ("enc-notake", 170)):
        expect("exit status %d" % status in run.summary["failures"][name], name,
               "fails otherwise: %r" % run.summary["failures"][name])
    # cvupgrade read the versions back after the flash that did not take.
    expect_equal(run.summary["versions"]["enc-notake"], {"before": {"1": "3.50", "2": "3.50"},
                                                         "after": {"1": "3.60", "2": "3.50"}}, "versions of enc-notake")
    expect_equal(operations(emus["enc-optlike"], ("userLogIn",)), [], "logins to the option-like enclosure")
    # One upload slot: each cvupgrade after the first starts once the one before has its image
    # accepted, and uploads after its own 10-second check that no other update runs. Without the slot
    # the uploads would arrive as far apart as the forks started.
    flashed = ["enc-a", "enc-b", "enc-half", "enc-notake"]
    expect_equal(sorted(run.summary["upload_waits"]), sorted(flashed + ["enc-newer", "enc-wrongimage"]),
                 "updates that took an upload slot (cvupgrade refused two before their upload)")
    arrivals = sorted(upload_time(records[name]) for name in flashed)
    gaps = [later - earlier for earlier, later in zip(arrivals, arrivals[1:])]
    expect(min(gaps) >= 10, "upload slot", "let the uploads arrive %r s apart (waits %r)"
           % (gaps, run.summary["upload_waits"]))
    # A value the module returned that held the password would show masked.
    for secret in (re.escape(PASSWORD), MASKED):
        found = re.search(secret, run.output)
        expect(found is None, "verbose playbook output", "carries the password: %r"
               % run.output[max(found.start() - 600, 0):found.end() + 200] if found else "")

    step("second update")
    # The enclosure whose Standby's flash did not take is half-done now, and is finished.
    run = rolling(fleet, cv_serial=len(ADDRESSES))
    expect_equal(run.status, 2, "second update: ansible-playbook exit status (%r)" % run)
    expect_summary(run, "second update", updated=["enc-notake"], current=["enc-a", "enc-b", "enc-current", "enc-half"],
                   failed=REFUSED)
    expect_recap(run, "second update", changed=["enc-notake"], failed=REFUSED)
    expect_equal(run.summary["versions"]["enc-notake"], {"before": {"1": "3.60", "2": "3.50"},
                                                         "after": {"1": "3.60", "2": "3.60"}}, "versions of enc-notake")
    for name in ("enc-a", "enc-b", "enc-half"):
        expect_equal(operations(emus[name], UPLOADS), ["uploadFile"], "uploads to %s after the second run" % name)


def check_delegates(fleet):
    step("unreachable delegate")
    # The host where enc-a's cvupgrade would run cannot be reached (the .invalid domain never resolves):
    # Ansible drops enc-a from the play, and the summary still names it as failed, with the reason.
    unreachable = {"enc-a": {"cv_delegate_to": "nosuchhost.invalid"}}
    fleet.write_inventory(fleet_hosts(fleet, **unreachable), fleet_vars(fleet, cv_upload_slots=1))
    run = rolling(fleet, "--limit", "enc-a,enc-current")
    expect_equal(run.status, 4, "unreachable delegate: ansible-playbook exit status (%r)" % run)
    expect_summary(run, "unreachable delegate", failed=["enc-a"], current=["enc-current"])
    expect("nosuchhost.invalid" in run.summary["failures"].get("enc-a", ""), "unreachable delegate",
           "names no unreachable host: %r" % run.summary["failures"])
    # It counts towards the failures that stop the later waves: a first wave of enc-a and enc-current
    # is half failed, so enc-b's wave never starts, and the recap shows its enclosure skipped, not ok.
    fleet.write_inventory(fleet_hosts(fleet, ["enc-a", "enc-current", "enc-b"], **unreachable),
                          fleet_vars(fleet, cv_upload_slots=1))
    run = rolling(fleet, cv_serial=2, cv_max_fail_percentage=25)
    expect_equal(run.status, 4, "unreachable delegate in a wave: ansible-playbook exit status (%r)" % run)
    expect_summary(run, "unreachable delegate in a wave", failed=["enc-a"], current=["enc-current"],
                   not_attempted=["enc-b"])
    expect_equal((run.recap["enc-b"]["ok"], run.recap["enc-b"]["failed"], run.recap["enc-b"]["skipped"] > 0),
                 (0, 0, True), "recap of the enclosure not attempted (%r)" % run.recap)

    step("role without the summary play")
    # A failed and an unreachable enclosure in the first wave of a play of one's own: whatever Ansible
    # then does with the later waves, ansible-playbook must say so in its exit status.
    fleet.write_inventory(fleet_hosts(fleet, ["enc-badpass", "enc-a", "enc-current"], **unreachable),
                          fleet_vars(fleet))
    playbook = os.path.join(fleet.work, "ordinary.yml")
    with open(playbook, "w", encoding="utf-8") as f:
        f.write(ORDINARY_PLAYBOOK)
    run = fleet.playbook(playbook, extra={"cv_version": "3.60"})
    expect(run.status in (2, 4), "role without the summary play", "ansible-playbook exit status: %r" % run)
    expect_equal((run.recap["enc-badpass"]["failed"], run.recap["enc-a"]["unreachable"]), (1, 1),
                 "role without the summary play: failed and unreachable counts (%r)" % run.recap)


def check_module_cases(fleet, emu):
    results_path = os.path.join(fleet.work, "module-results.json")
    playbook = os.path.join(fleet.work, "module-cases.yml")
    with open(playbook, "w", encoding="utf-8") as f:
        f.write(MODULE_PLAYBOOK)
    pin = re.search(r"cvemu: certificate pin (\S+)", emu.log())
    expect(pin is not None, "emulator log", "names no certificate pin: %r" % emu.log())
    earlier_runs = len(fleet.parents())
    run = fleet.playbook(playbook, extra={
        "address": SINGLE_ADDRESS, "password": PASSWORD, "log_dir": fleet.log_dir, "program": fleet.program,
        "ca_cert": fleet.ca_file, "pin": pin.group(1), "image_360": fleet.image("3.60"),
        "results": results_path}, forks=1)
    expect_equal(run.status, 0, "module cases: ansible-playbook exit status (%r)" % run)
    with open(results_path, encoding="utf-8") as f:
        results = json.load(f)

    info = results["info"]
    expect_equal(info["rack_name"], "Rack <7>", "cv_info rack name")
    expect_equal([(c["bay"], c["role"], c["firmware_version"], c["name"]) for c in info["controllers"]],
                 [(1, "ACTIVE", "3.70", "cv-bay1"), (2, "STANDBY", "3.70", "cv-bay2")], "cv_info controllers")
    expect(all(c["serial_number"] and c["ip_address"] and c["mac_address"] for c in info["controllers"]),
           "cv_info controllers", "lack serial number or addresses: %r" % info["controllers"])
    expect_equal((info["changed"], info["status"]), (False, 21), "cv_info changed and status")
    expect_equal(results["fact"], {"rack_name": "Rack <7>", "controllers": info["controllers"],
                                   "firmware_versions": {"1": "3.70", "2": "3.70"}}, "cv_info's fact cv_enclosure")
    expect(not info.get("warnings"), "cv_info with a CA", "warns: %r" % info.get("warnings"))
    expect_equal(results["insecure"]["firmware_versions"], {"1": "3.70", "2": "3.70"}, "insecure cv_info versions")
    expect(any("-insecure" in w for w in results["insecure"].get("warnings", [])), "cv_info without verification",
           "does not warn: %r" % results["insecure"])
    pinned = results["pinned"]
    expect_equal((pinned["firmware_versions"], pinned.get("warnings")), ({"1": "3.70", "2": "3.70"}, None),
                 "cv_info with a pinned key: versions and warnings")

    downgrade = results["downgrade"]
    expect(downgrade.get("failed"), "downgrade", "did not fail: %r" % downgrade)
    expect("exit status 80 (a newer version is installed and -f was not given" in downgrade["msg"], "downgrade",
           "message lacks the policy's meaning: %r" % downgrade["msg"])
    expect_equal((downgrade["before"], downgrade["status"]), ({"1": "3.70", "2": "3.70"}, 80),
                 "downgrade: versions before, status")

    wrong = results["wrong_image"]
    expect(wrong.get("failed"), "wrong image", "did not fail: %r" % wrong)
    expect("exit status 166" in wrong["msg"] and wrong["cvupgrade_message"] and wrong["cvupgrade_message"] in wrong["msg"],
           "wrong image", "message lacks the status or cvupgrade's message: %r" % wrong)
    expect_equal(operations(emu, UPLOADS + FLASHES), [], "uploads and flashes of the refused runs")

    # Refused before cvupgrade runs: a message, no status, no traceback.
    for name, text in (("float_version", 'quote the version, version: "3.60"'),
                       ("option_ca", "ca_cert '-insecure' " + OPTION_REFUSED),
                       ("option_log_dir", "log_dir '/s' " + OPTION_REFUSED),
                       ("missing_program", "no-such-cvupgrade is not an executable file")):
        result = results[name]
        expect(result.get("failed") and text in result["msg"], name, "does not fail with %r: %r" % (text, result))
        expect("status" not in result and "exception" not in result, name, "ran cvupgrade or raised: %r" % result)

    # The first nine tasks ran cvupgrade seven times from the controller's worker, the last two
    # three times from a module's Python, with the same results.
    started_by_module = [parent.startswith("python") for parent in fleet.parents()[earlier_runs:]]
    expect_equal(started_by_module, [False] * 7 + [True] * 3, "cvupgrade runs started by a module's Python")
    expect_equal(results["info_module"], info, "cv_info in a module process")
    expect_equal(results["downgrade_module"], downgrade, "cv_firmware in a module process")


def check_task_timeout(fleet, emus):
    """A task timeout during the flash: the module stops cvupgrade, nothing of it is left running, and
    the task says that the controllers finish the flash on their own."""
    results = os.path.join(fleet.work, "timeout-results")
    os.mkdir(results)
    playbook = os.path.join(fleet.work, "timeout.yml")
    with open(playbook, "w", encoding="utf-8") as f:
        f.write(TIMEOUT_PLAYBOOK)
    hosts = {name: {"ansible_host": address, "task_environment": {}, "task_timeout": 25}
             for name, address in SLOW_ADDRESSES.items()}
    hosts["slow-module"]["task_environment"] = {"CV_CASE": "module-process"}
    # The flash starts about 12 seconds into the update and lasts about a minute.
    hosts["slow-deadline"].update(task_timeout=60, update_timeout=30)
    fleet.write_inventory(hosts, {"cv_password": PASSWORD}, group="slow")
    run = fleet.playbook(playbook, extra={"cv_image": fleet.image("3.60"), "results": results}, forks=3)
    expect_equal(run.status, 0, "task timeout: ansible-playbook exit status (%r)" % run)
    # A module in a process of its own notices the worker's end within a second, then stops cvupgrade.
    deadline = time.monotonic() + 15
    while cvupgrade_processes(fleet.log_dir) and time.monotonic() < deadline:
        time.sleep(0.5)
    expect_equal(cvupgrade_processes(fleet.log_dir), [], "cvupgrade processes left after the task timeout")
    for name, emu in emus.items():
        expect_equal(len(operations(emu, FLASHES)), 1, "flash requests to %s (the timeout must hit the flash)" % name)
        with open(os.path.join(results, name + ".json"), encoding="utf-8") as f:
            result = json.load(f)
        expect(result.get("failed"), "task timeout of %s" % name, "did not fail: %r" % result)
        reason = {"slow-worker": "the task's timeout", "slow-deadline": "update_timeout (30 seconds)"}.get(name)
        if reason:
            expect(result.get("changed") and "stopped by %s" % reason in result["msg"]
                   and "finish the flash on their own" in result["msg"], "%s of %s" % (reason, name),
                   "does not tell of the flash under way: %r" % result)


def check_secrets(fleet, targets):
    """No password on a command line or in a log; a log for each target that cvupgrade ran against."""
    commands, with_password = fleet.command_lines()
    expect(commands, "cvupgrade command lines", "none were noted")
    expect_equal(with_password, len(commands), "runs given CV_PASSWORD")
    for line in commands:
        expect(PASSWORD not in line and "-passwd" not in line,
               "cvupgrade command line", "carries a password: %r" % line)
    logs = fleet.log_texts()
    expect_equal(sorted(logs), sorted(targets), "logs written")
    for target, text in logs.items():
        expect(PASSWORD not in text, "log of %s" % target, "carries the password")


def start_fleet(stack, build_dir, work, names):
    """The named enclosures' emulators, and the directories where they record their requests."""
    records = {name: os.path.join(work, "record-" + name) for name in names}
    emus = {}
    for name in names:
        emus[name] = stack.enter_context(Emulator(
            ADDRESSES[name], scenario(VERSIONS[name], OTHER_PASSWORD if name == "enc-badpass" else PASSWORD, name,
                                      NOT_TAKEN.get(name)),
            build_dir, record_dir=records[name]))
    return emus, records


def part_modules(fleet, build_dir, stack):
    step("documentation")
    check_documentation(fleet)
    check_discovery_files(fleet)
    single = stack.enter_context(Emulator(SINGLE_ADDRESS, scenario(("3.70", "3.70"), rack="Rack <7>"), build_dir,
                                          record_dir=os.path.join(fleet.work, "record-single")))
    step("module cases")
    check_module_cases(fleet, single)
    return [SINGLE_ADDRESS]


def part_timeout(fleet, build_dir, stack):
    # A flash of about a minute, so that the task's timeout of 25 seconds stops it midway.
    slow = {name: stack.enter_context(Emulator(
        address, scenario(("3.50", "3.50"), timing={"flashStepMs": 6000}), build_dir,
        record_dir=os.path.join(fleet.work, "record-" + name))) for name, address in SLOW_ADDRESSES.items()}
    step("task timeout")
    check_task_timeout(fleet, slow)
    return list(SLOW_ADDRESSES.values())


def part_rollout(fleet, build_dir, stack):
    emus, records = start_fleet(stack, build_dir, fleet.work, ADDRESSES)
    check_rollout(fleet, emus, records)
    return [address for name, address in ADDRESSES.items() if name not in NEVER_RUN]


def part_delegates(fleet, build_dir, stack):
    # The plays of this part reach only these enclosures; enc-a's cvupgrade never runs (its delegate
    # cannot be reached).
    start_fleet(stack, build_dir, fleet.work, ["enc-badpass", "enc-a", "enc-b", "enc-current"])
    check_delegates(fleet)
    return [ADDRESSES["enc-badpass"], ADDRESSES["enc-current"]]


# Independent of one another, each with a fleet and emulators of its own: CTest runs each part as a test
# of its own, side by side, so that the real-time waits of the rollout do not add up with the others'.
PARTS = {"modules": part_modules, "timeout": part_timeout, "rollout": part_rollout, "delegates": part_delegates}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--part", choices=sorted(PARTS), action="append",
                        help="run only this part (repeatable; all of them by default)")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="e2e-fleet-")
    try:
        for name in args.part or PARTS:
            part_work = os.path.join(work, name)
            os.mkdir(part_work)
            fleet = Fleet(args.build_dir, args.source_dir, part_work)
            with contextlib.ExitStack() as stack:
                targets = PARTS[name](fleet, args.build_dir, stack)
            check_secrets(fleet, targets)
    except Exception:
        traceback.print_exc()
        print("FAILED", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("e2e_fleet (%s): all cases passed" % ", ".join(args.part or PARTS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
