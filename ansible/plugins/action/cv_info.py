# Copyright: contributors to the corvanel.enclosure collection
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)
"""Action of the cv_info module: run in the controller's worker where the module would run on
the control node (plugin_utils/in_controller.py), sent as a module elsewhere."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

from ansible_collections.corvanel.enclosure.plugins.module_utils.info import info_argument_spec, run_info
from ansible_collections.corvanel.enclosure.plugins.plugin_utils.in_controller import ModuleAction


class ActionModule(ModuleAction):

    def argument_spec(self):
        return info_argument_spec()

    def procedure(self, module):
        run_info(module)
