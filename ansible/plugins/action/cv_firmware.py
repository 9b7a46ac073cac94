# Copyright: contributors to the corvanel.enclosure collection
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)
"""Action of the cv_firmware module (plugin_utils/in_controller.py)."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

from ansible_collections.corvanel.enclosure.plugins.module_utils.firmware import firmware_argument_spec, run_firmware
from ansible_collections.corvanel.enclosure.plugins.plugin_utils.in_controller import module_action

ActionModule = module_action(firmware_argument_spec, run_firmware)
