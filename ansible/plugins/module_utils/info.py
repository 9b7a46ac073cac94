# Copyright: contributors to the corvanel.enclosure collection
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)
"""The cv_info module's procedure: one discovery. It takes an AnsibleModule, or the controller's
stand-in for one (plugin_utils/in_controller.py)."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

from ansible_collections.corvanel.enclosure.plugins.module_utils.cvupgrade import (
    DISCOVERY_DONE, Cvupgrade, CvError, connection_argument_spec, status_meaning, versions_by_bay)


def info_argument_spec():
    return connection_argument_spec()


def run_info(module):
    """Reports the enclosure; ends through module.exit_json or module.fail_json."""
    try:
        enclosure = Cvupgrade(module).discover()[0]
    except CvError as e:
        module.fail_json(msg=e.msg, **e.fields())
    enclosure["firmware_versions"] = versions_by_bay(enclosure)
    module.exit_json(changed=False, status=DISCOVERY_DONE, status_meaning=status_meaning(DISCOVERY_DONE),
                     ansible_facts={"cv_enclosure": enclosure}, **enclosure)
