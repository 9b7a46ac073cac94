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
    description:
      - Network address of a controller of the enclosure.
      - "Like every value here, it must not be a word that C(cvupgrade) reads as an option (one starting
        with C(-), or one of its C(/) forms such as C(/s)): such a value is refused."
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
  pinned_pubkey:
    description:
      - "C(sha256//<base64>) pins of the controller's public key, separated by C(;) (C(cvupgrade -pinnedpubkey)):
        the key is checked on every connection. With C(validate_certs) both the certificate chain and the pin
        must hold; with C(validate_certs=false) the pin alone decides, as for controllers with self-signed
        certificates."
    type: str
  validate_certs:
    description:
      - Verify the controller's TLS certificate.
      - C(false) runs C(cvupgrade -insecure); without C(pinned_pubkey) the controller's identity is then
        not checked at all and the module warns. Use it without a pin only on a network you trust.
    type: bool
    default: true
  cvupgrade:
    description:
      - Path of the C(cvupgrade) program. Default is C(cvupgrade) found on the PATH.
      - The task fails with a message when it is not an executable file.
    type: path
"""
