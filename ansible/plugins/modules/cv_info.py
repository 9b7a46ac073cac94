#!/usr/bin/python
# Copyright: contributors to the corvanel.enclosure collection
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: cv_info
short_description: Read the controllers of a Corvanel enclosure
version_added: "1.0.0"
description:
  - Runs a discovery with C(cvupgrade -d) in silent mode and returns the enclosure it reports
    (the discovery file C(cvdata.xml)), also as the fact C(cv_enclosure) of the host the task runs for.
  - Never changes anything on the enclosure.
  - "Runs C(cvupgrade) where the module runs, usually the control node (C(connection: local) or
    C(delegate_to: localhost)), as root, since C(cvupgrade) refuses other users."
  - The password reaches C(cvupgrade) through its environment (C(CV_PASSWORD)), never its command line.
options:
  log_dir:
    description:
      - Base directory of the log (C(cvupgrade -l)); the log and the discovery file are written to
        C(<log_dir>/qz/log/<target>/). The directory must exist.
      - When not given, the discovery logs to a temporary directory of its own, removed afterwards.
    type: path
extends_documentation_fragment:
  - corvanel.enclosure.connection
attributes:
  check_mode:
    description: Whether the module runs in check mode and predicts its outcome without changing the enclosure.
    support: full
  diff_mode:
    description: Whether the module returns what it changed, or in check mode would change, with C(--diff).
    support: none
notes:
  - Supports check mode; the discovery runs in check mode too, as it changes nothing.
seealso:
  - module: corvanel.enclosure.cv_firmware
author:
  - QZ Systems cvupgrade team (@qzsystems)
"""

EXAMPLES = r"""
- name: Read the enclosure's controllers
  corvanel.enclosure.cv_info:
    target: "{{ ansible_host }}"
    user: admin
    password: "{{ cv_password }}"
    ca_cert: /etc/corvanel/ca.pem
  delegate_to: localhost
  register: enclosure

- name: Show the firmware of each controller
  ansible.builtin.debug:
    msg: "bay {{ item.bay }} ({{ item.role }}): {{ item.firmware_version }}"
  loop: "{{ enclosure.controllers }}"
"""

RETURN = r"""
rack_name:
  description: Rack name reported by the enclosure.
  returned: success
  type: str
  sample: Rack-01
controllers:
  description: The present controllers (Active and Standby), in bay order.
  returned: success
  type: list
  elements: dict
  contains:
    bay:
      description: Bay number, 1 or 2.
      type: int
      sample: 1
    role:
      description: C(ACTIVE) or C(STANDBY).
      type: str
      sample: ACTIVE
    firmware_version:
      description: Installed firmware version, M.mm.
      type: str
      sample: "3.50"
    name:
      description: Controller name.
      type: str
      sample: cv-bay1
    serial_number:
      description: Serial number.
      type: str
    board_name:
      description: Board (product) name.
      type: str
    part_number:
      description: Part number.
      type: str
    spare_part_number:
      description: Spare part number.
      type: str
    asset_tag:
      description: Asset tag.
      type: str
    manufacturer:
      description: Manufacturer.
      type: str
    oper_status:
      description: Operational status code.
      type: str
    mac_address:
      description: MAC address.
      type: str
      sample: "00:16:3e:00:00:01"
    ip_address:
      description: IP address.
      type: str
      sample: 10.20.0.1
    netmask:
      description: Network mask.
      type: str
    link_active:
      description: Whether the network link is up.
      type: bool
    logged_in_here:
      description: Whether the discovery's session was on this controller.
      type: bool
firmware_versions:
  description: Installed firmware version by bay number.
  returned: success
  type: dict
  sample: {"1": "3.50", "2": "3.50"}
ansible_facts:
  description: Facts of the host the task runs for.
  returned: success
  type: dict
  contains:
    cv_enclosure:
      description: The enclosure, as C(rack_name), C(controllers) and C(firmware_versions) above.
      type: dict
      sample: {"rack_name": "Rack-01", "controllers": [], "firmware_versions": {"1": "3.50", "2": "3.50"}}
status:
  description:
    - Exit status of C(cvupgrade) (21 for a discovery); set on its failures too.
    - Absent only when the task failed before C(cvupgrade) ran (an invalid parameter, a missing program).
  returned: whenever cvupgrade ran
  type: int
  sample: 21
status_meaning:
  description: The meaning of C(status), from C(cvupgrade)'s documentation.
  returned: whenever cvupgrade ran
  type: str
  sample: usage text shown, or discovery-only run finished
cvupgrade_message:
  description: The message C(cvupgrade) reported with a failed status, from its result document.
  returned: failure, when cvupgrade wrote a result document
  type: str
  sample: Invalid user name or password.
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.corvanel.enclosure.plugins.module_utils.info import info_argument_spec, run_info


def main():
    run_info(AnsibleModule(argument_spec=info_argument_spec(), supports_check_mode=True))


if __name__ == "__main__":
    main()
