# Copyright: contributors to the corvanel.enclosure collection
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)
"""Runs the collection's modules inside the controller's worker process when they would run on the
control node anyway.

A fleet starts one module per enclosure at once, nearly always delegated to the control node, and
each module run costs a Python interpreter that compiles Ansible's module library afresh from the
zipped payload: about half a CPU second before cvupgrade even starts. The worker process already has
that library loaded, so where the module would run locally, as the same user and with the same
environment, the worker runs the module's procedure itself. Anywhere else (another host, privilege
escalation, a task environment, async) the module is sent as usual."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

from ansible.errors import AnsibleActionFail
from ansible.module_utils.common.parameters import remove_values
from ansible.module_utils.common.process import get_bin_path
from ansible.plugins.action import ActionBase
from ansible.plugins.action.normal import ActionModule as NormalAction


class _Returned(BaseException):
    """Ends the procedure with its result, as AnsibleModule's exit_json and fail_json end the module
    process (a BaseException, as SystemExit is, so that no handler for errors takes it)."""

    def __init__(self, result):
        super(_Returned, self).__init__()
        self.result = result


class ControllerModule:
    """The part of AnsibleModule that the collection's procedures use, returning what the module
    would print: the same keys, the invocation, the warnings, and no value of a no_log parameter
    anywhere in it."""

    # cvupgrade runs as a child of the worker itself, which no other process outlives.
    runs_in_controller = True

    def __init__(self, params, check_mode, no_log_values):
        self.params = params
        self.check_mode = check_mode
        self._no_log_values = no_log_values
        self._warnings = []

    def warn(self, warning):
        self._warnings.append(warning)

    def get_bin_path(self, name, required=False):
        try:
            return get_bin_path(name)
        except ValueError as e:
            if required:
                self.fail_json(msg=str(e))
            return None

    def exit_json(self, **result):
        raise _Returned(self._returned(result))

    def fail_json(self, msg, **result):
        result.update(failed=True, msg=msg)
        raise _Returned(self._returned(result))

    def _returned(self, result):
        result.setdefault("invocation", {"module_args": self.params})
        if self._warnings:
            result["warnings"] = self._warnings
        return remove_values(result, self._no_log_values)


class ModuleAction(NormalAction):
    """The action of a module of this collection (see module_action)."""

    argument_spec = None  # () -> the module's argument spec
    procedure = None  # (module) -> ends through module.exit_json or module.fail_json

    def run(self, tmp=None, task_vars=None):
        if not self._runs_in_controller():
            return super(ModuleAction, self).run(tmp, task_vars)
        self._supports_check_mode = True
        result = ActionBase.run(self, tmp, task_vars)
        try:
            validation, params = self.validate_argument_spec(argument_spec=self.argument_spec())
        except AnsibleActionFail as e:
            result.update(e.result)
            return result
        module = ControllerModule(params, bool(self._task.check_mode), validation._no_log_values)
        try:
            self.procedure(module)
        except _Returned as returned:
            result.update(returned.result)
        return result

    def _runs_in_controller(self):
        # A task without an environment has [{}] here; anything else, from the task or what holds
        # it, goes to the module's process.
        return (self._connection.transport == "local" and not self._play_context.become
                and not self._task.async_val and not any(self._task.environment or ()))


def module_action(argument_spec, procedure):
    """The action plugin class of the module with this argument spec and procedure."""
    return type("ActionModule", (ModuleAction,),
                {"argument_spec": staticmethod(argument_spec), "procedure": staticmethod(procedure)})
