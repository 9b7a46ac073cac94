#!/usr/bin/python
# Copyright: contributors to the corvanel.enclosure collection
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: cv_firmware
short_description: Bring the controllers of a Corvanel enclosure to a firmware version
version_added: "1.0.0"
description:
  - Makes every present controller of the enclosure run the firmware C(version), using C(cvupgrade).
  - Reads the installed versions first with a discovery (C(cvupgrade -d)). When every present
    controller already runs C(version) the module reports C(changed=false) and uploads nothing.
  - Otherwise runs C(cvupgrade) in deployment mode (C(-SMPJTB)) with C(-version), so an image that
    does not carry C(version) is refused before anything is flashed, and reads what came of it from
    the result document that C(cvupgrade) writes (C(-json)) - its status, its message and the versions
    it found before the update and read back after it - instead of scraping the log.
  - "In check mode the same command line runs with C(-check): C(cvupgrade) plans the update with the
    update's own image check and version policy and stops before the upload. Exit status 22 (the update
    would run) is reported as C(changed); any other status fails the task with the status and meaning
    that the real run would end with (for example 80 for a newer installed version, 166 for an image
    that does not carry C(version)). An enclosure already at C(version) is C(ok) in both."
  - "When no controller runs a version newer than C(version), C(cvupgrade) is given C(-f): an enclosure
    left half-done by an earlier update (one bay at C(version), the other older) is brought to
    C(version), rewriting the bay that already runs it. A newer controller needs C(allow_downgrade)."
  - Exit status 20 of C(cvupgrade) is a change, once its result document shows every controller at
    C(version) after the update. Every other status fails the task; C(msg) then names the status, its
    meaning and the message C(cvupgrade) reported with it (170 when a flash did not take). The task never
    ends without failure unless every controller runs C(version).
  - "C(cvupgrade) runs in a process group of its own. When the module is stopped (the task's C(timeout),
    SIGTERM, SIGINT, the Ansible worker ending) or C(update_timeout) passes, it stops C(cvupgrade) with
    SIGTERM and waits for it; when the image had been uploaded and its flash requested, the task fails
    as changed and C(msg) says that the controllers finish the flash on their own and that a new run
    verifies the result."
  - "Every value is passed as a separate argument: paths are made absolute, and a value that
    C(cvupgrade) would read as an option (C(-insecure), C(/s)) is refused."
  - "Runs C(cvupgrade) where the module runs, usually the control node (C(connection: local) or
    C(delegate_to: localhost)), as root, since C(cvupgrade) refuses other users."
  - The password reaches C(cvupgrade) through its environment (C(CV_PASSWORD)), never its command
    line; nothing the module returns contains it.
options:
  image:
    description: Firmware image file, on the host where the module runs.
    type: path
    required: true
  version:
    description:
      - The version, M.mm, that the image carries and the controllers must end at.
      - Passed to C(cvupgrade -version), which refuses an image carrying another version
        (exit status 166) before anything is uploaded.
      - "Quote it: YAML reads an unquoted C(3.60) as the number 3.6, which the module refuses."
    type: str
    required: true
  allow_downgrade:
    description:
      - Allow installing a version older than the one a controller runs (C(cvupgrade -f)).
      - Not needed to finish an enclosure whose controllers run different versions none of which is
        newer than C(version).
    type: bool
    default: false
  log_dir:
    description:
      - Base directory of the log (C(cvupgrade -l)); the log is C(<log_dir>/qz/log/<target>/cv.log).
        The directory must exist.
      - When not given, discoveries log to a temporary directory of their own, removed afterwards,
        and the update logs to C(cvupgrade)'s default, C(/var/qz/log/<target>/cv.log).
    type: path
  upload_slots:
    description:
      - How many images may be uploaded at the same time by all runs of this module on the host
        where it runs (0 for no limit). A run waits for a free slot before it starts C(cvupgrade)
        and gives the slot back once the image is uploaded and accepted (deployment line C(i cv fs)),
        so the flashes and the waits for the controllers' reboots still run side by side.
      - Slots are locks on files in C(upload_slot_dir); a slot is freed when the run holding it ends
        in any way.
    type: int
    default: 0
  upload_slot_dir:
    description:
      - Directory of the upload slots' lock files, created with mode 0700 when missing. Every run that
        shares the limit must name the same directory.
      - The directory must belong to the user the module runs as and be closed to others' writes;
        anything else fails the task.
      - Default is C(corvanel-enclosure-uploads) in the user's runtime directory (C(XDG_RUNTIME_DIR))
        when the session has one, else in C(~/.ansible/tmp).
    type: path
  update_timeout:
    description:
      - Seconds the update (the C(cvupgrade) run that uploads and flashes) may take. Once they have
        passed the module stops C(cvupgrade) (SIGTERM) and fails. Default is no limit of the module's
        own; C(cvupgrade) itself gives up on controllers that do not come back (about 11 minutes
        after a flash).
      - For long rollouts prefer C(async) with C(poll) on the task (see the notes) to a task
        C(timeout); both end in the same way.
    type: int
extends_documentation_fragment:
  - corvanel.enclosure.connection
attributes:
  check_mode:
    description: Whether the module runs in check mode and predicts its outcome without changing the enclosure.
    support: full
    details: Runs the discovery and C(cvupgrade -check), which decides as the update would; nothing is uploaded.
  diff_mode:
    description: Whether the module returns what it changed, or in check mode would change, with C(--diff).
    support: full
    details: The installed version of each bay before and after.
notes:
  - A rolling update of a fleet is shipped as the role C(corvanel.enclosure.rolling_update) and the
    playbook C(corvanel.enclosure.rolling_update).
  - An update waits for the controllers' reboot (80 seconds, then up to 40 attempts 15 seconds apart),
    so one update takes a few minutes; updates of different enclosures can run side by side (forks).
  - "For long rollouts run the task with C(async) (for example C(async: 1800)) and C(poll) (for example
    C(poll: 15)): the module then runs in a process of its own, and one that outlives C(async) is
    stopped as by a task C(timeout). With C(async) the module always runs in a Python process of its own."
  - "The group C(corvanel.enclosure.cv) names both modules for C(module_defaults), so that C(target),
    C(user), C(password) and C(ca_cert) can be set once for a play."
seealso:
  - module: corvanel.enclosure.cv_info
author:
  - QZ Systems cvupgrade team (@qzsystems)
"""

EXAMPLES = r"""
- name: Bring the enclosure to 3.60
  corvanel.enclosure.cv_firmware:
    target: "{{ ansible_host }}"
    user: admin
    password: "{{ cv_password }}"
    image: /srv/firmware/cv-3.60.bin
    version: "3.60"
    ca_cert: /etc/corvanel/ca.pem
    log_dir: /var/log/corvanel
    upload_slots: 2
  delegate_to: localhost
  register: update

- name: Go back to 3.50 on purpose
  corvanel.enclosure.cv_firmware:
    target: "{{ ansible_host }}"
    user: admin
    password: "{{ cv_password }}"
    image: /srv/firmware/cv-3.50.bin
    version: "3.50"
    allow_downgrade: true
    ca_cert: /etc/corvanel/ca.pem
  delegate_to: localhost
"""

RETURN = r"""
before:
  description: Installed firmware version by bay number, before the module ran (after an update, as the update found them).
  returned: when the first discovery succeeded
  type: dict
  sample: {"1": "3.50", "2": "3.50"}
after:
  description:
    - Firmware version by bay number after the module ran; after an update, as C(cvupgrade) read them back
      (its result document), also when the update failed after a flash (a flash that did not take).
    - In check mode, the versions an update would leave.
  returned: when the first discovery succeeded and the versions after it are known
  type: dict
  sample: {"1": "3.60", "2": "3.60"}
update_needed:
  description: Whether a present controller was not at C(version), so that an update was (or in check mode would be) run.
  returned: when the first discovery succeeded
  type: bool
  sample: true
rack_name:
  description: Rack name reported by the enclosure.
  returned: when the first discovery succeeded
  type: str
  sample: Rack-01
status:
  description:
    - Exit status of the last C(cvupgrade) run (21 for a discovery, 20 for an update, 22 for a check that
      found the update would run).
    - Absent only when the task failed before C(cvupgrade) ran (an invalid parameter, a missing program).
  returned: whenever cvupgrade ran
  type: int
  sample: 20
status_meaning:
  description: The meaning of C(status), from C(cvupgrade)'s documentation.
  returned: whenever cvupgrade ran
  type: str
  sample: update finished
cvupgrade_message:
  description: The message C(cvupgrade) reported with its status, from its result document.
  returned: whenever cvupgrade wrote a result document (not after a signal, nor for an invalid command line)
  type: str
  sample: The CV firmware version currently installed is newer than the new firmware version.  CV Upgrade cancelled.
log_file:
  description: The update's log file.
  returned: when an update ran
  type: str
  sample: /var/log/corvanel/qz/log/10.0.0.5/cv.log
deployment_lines:
  description: The deployment-mode lines (C(i cv ...)) of the update, upload progress left out.
  returned: when an update ran
  type: list
  elements: str
  sample: ["i cv fs", "i cv sfc", "i cv sr", "i cv sa", "i cv afc", "i cv ar", "i cv aa"]
cmd:
  description: The update's command line (with C(-check) in check mode); it holds no password.
  returned: when an update or its check ran
  type: list
  elements: str
upload_wait:
  description: Seconds spent waiting for an upload slot.
  returned: when an update ran
  type: float
  sample: 0.0
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.corvanel.enclosure.plugins.module_utils.firmware import firmware_argument_spec, run_firmware


def main():
    run_firmware(AnsibleModule(argument_spec=firmware_argument_spec(), supports_check_mode=True))


if __name__ == "__main__":
    main()
