# Copyright: contributors to the corvanel.enclosure collection
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)
"""The cv_firmware module's procedure: discover, then check or run the update when needed and read its
result document. It takes an AnsibleModule, or the controller's stand-in for one
(plugin_utils/in_controller.py)."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import os
import re

from ansible_collections.corvanel.enclosure.plugins.module_utils.cvupgrade import (
    DISCOVERY_DONE, IMAGE_ACCEPTED, UPDATED, WOULD_UPDATE, Cvupgrade, CvError, UploadSlot, connection_argument_spec,
    default_slot_directory, document_text, document_versions, status_meaning, version_code, versions_by_bay,
    versions_text)

# What YAML makes of an unquoted version such as 3.60 or 4.00: a number, written back as 3.6 or 4.0.
NUMBER_PATTERN = re.compile(r"^\d+(\.\d)?$")


def not_at_version(enclosure, code):
    return [c for c in enclosure["controllers"] if version_code(c["firmware_version"]) != code]


def newer_than(enclosure, code):
    return [c for c in enclosure["controllers"] if (version_code(c["firmware_version"]) or 0) > code]


def expected_after(enclosure, version):
    return dict((str(c["bay"]), version) for c in enclosure["controllers"])


def diff_of(before_enclosure, after_text):
    return {"before": versions_text(before_enclosure), "after": after_text,
            "before_header": "installed firmware", "after_header": "firmware after the update"}


def firmware_argument_spec():
    spec = connection_argument_spec()
    spec.update(
        image=dict(type="path", required=True),
        version=dict(type="str", required=True),
        allow_downgrade=dict(type="bool", default=False),
        upload_slots=dict(type="int", default=0),
        upload_slot_dir=dict(type="path"),
        update_timeout=dict(type="int"),
    )
    return spec


def version_problem(version):
    """Why `version` cannot be used, or None."""
    if version_code(version) is not None:
        return None
    problem = "version %r is not M.mm" % version
    if NUMBER_PATTERN.match(version):
        problem += (" (YAML reads an unquoted 3.60 as the number 3.6: quote the version, version: \"%s0\")"
                    % (version if "." in version else version + ".0"))
    return problem


def run_firmware(module):
    """Brings the enclosure to the version; ends through module.exit_json or module.fail_json."""
    params = module.params
    version = params["version"]
    code = version_code(version)
    problem = version_problem(version)
    if problem:
        module.fail_json(msg=problem)
    if not os.path.isfile(params["image"]) or not os.access(params["image"], os.R_OK):
        module.fail_json(msg="image %s is not a readable file" % params["image"])
    if params["upload_slots"] < 0:
        module.fail_json(msg="upload_slots must be 0 (no limit) or more")
    if params["update_timeout"] is not None and params["update_timeout"] <= 0:
        module.fail_json(msg="update_timeout must be a number of seconds above 0")

    try:
        cv = Cvupgrade(module)
        before = cv.discover()[0]
    except CvError as e:
        module.fail_json(msg=e.msg, **e.fields())

    result = dict(before=versions_by_bay(before), rack_name=before["rack_name"], status=DISCOVERY_DONE,
                  status_meaning=status_meaning(DISCOVERY_DONE))
    pending = not_at_version(before, code)
    result["update_needed"] = bool(pending)
    if not pending:
        module.exit_json(changed=False, after=result["before"],
                         msg="every controller runs %s already; nothing uploaded" % version, **result)

    # Without a newer bay, -f only lets cvupgrade rewrite a bay that runs the version already, as an
    # enclosure left half-done by an earlier update needs; a downgrade needs allow_downgrade.
    force = params["allow_downgrade"] or not newer_than(before, code)
    if module.check_mode:
        # The update's own plan and version policy decide, with the very command line of the update.
        try:
            status, document, command = cv.check(params["image"], version, force)
        except CvError as e:
            result.update(e.fields())
            module.fail_json(msg=e.msg, **result)
        result.update(status=status, status_meaning=status_meaning(status), cmd=command,
                      cvupgrade_message=document and document.get("message"))
        if status != WOULD_UPDATE:
            failure = cv.failure("check", status, document)
            result.update(failure.fields())
            module.fail_json(msg=failure.msg, **result)
        module.exit_json(changed=True, after=expected_after(before, version),
                         diff=diff_of(before, versions_text(before, version)),
                         msg="would update bays %s to %s" % (bays(pending), version), **result)

    slot = UploadSlot(params["upload_slot_dir"] or default_slot_directory(), params["upload_slots"])
    try:
        status, lines, command, log, document = cv.update(params["image"], version, force, slot,
                                                          params["update_timeout"])
    except CvError as e:
        result.update(e.fields())
        module.fail_json(msg=e.msg, **result)
    result.update(status=status, status_meaning=status_meaning(status), log_file=log, cmd=command,
                  upload_wait=round(slot.waited, 1), cvupgrade_message=document and document.get("message"),
                  deployment_lines=[line for line in lines if not line.startswith("i cv ft ")])
    # The versions cvupgrade found before the update and read back after it.
    after = None
    if document is not None:
        result["before"] = document_versions(document["before"]) or result["before"]
        after = document_versions(document["after"])
        if after is not None:
            result["after"] = after

    if status != UPDATED:
        failure = cv.failure("update", status, document)
        result.update(failure.fields())
        # Once the image was accepted the controllers were flashed, whatever came of it.
        result["changed"] = IMAGE_ACCEPTED in lines
        module.fail_json(msg=failure.msg, **result)
    left = sorted(bay for bay in set(result["before"]) | set(after or {})
                  if after is None or version_code(after.get(bay)) != code)
    if left:
        module.fail_json(changed=True, msg="cvupgrade ended with exit status 20 but its result document does not "
                         "show bays %s at %s" % (", ".join(left), version), **result)
    module.exit_json(changed=True, diff=diff_of(before, document_text(document["after"])),
                     msg="updated bays %s to %s" % (bays(pending), version), **result)


def bays(controllers):
    return ", ".join(str(c["bay"]) for c in controllers)
