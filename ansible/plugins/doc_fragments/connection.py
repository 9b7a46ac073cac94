# Copyright: contributors to the corvanel.enclosure collection
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)

from __future__ import absolute_import, division, print_function

__metaclass__ = type


class ModuleDocFragment(object):
    # The options every module of the collection takes to reach an enclosure
    # through cvupgrade.
    DOCUMENTATION = r"""
options:
  target:
    description: Network address of a controller of the enclosure.
    type: str
    required: true
  user:
    description: Administrator user name.
    type: str
    required: true
  password:
    description: Its password. Never logged nor returned.
    type: str
    required: true
  ca_cert:
    description:
      - CA certificate trusted to verify the controller's TLS certificate (C(cvupgrade -cacert)).
    type: path
  validate_certs:
    description:
      - Verify the controller's TLS certificate.
      - C(false) runs C(cvupgrade -insecure) and the module warns; use it only on a network you trust.
    type: bool
    default: true
  cvupgrade:
    description: Path of the C(cvupgrade) program. Default is C(cvupgrade) found on the PATH.
    type: path
"""
