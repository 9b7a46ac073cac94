#!/usr/bin/env bash
# Ansible's own checks of the collection in ansible/: `ansible-test sanity` (validate-modules, pylint,
# pep8, yamllint, import, ansible-doc, runtime-metadata) and `ansible-lint --profile production`, with
# the tools of Debian's packages that scripts/setup.sh installs (this script installs nothing).
#   bash scripts/check-collection.sh        # exit status 0 when both pass
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD

# Debian's Python and tools, whatever other Python comes first on the PATH.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Both tools want the collection at ansible_collections/<namespace>/<name>.
collection=$work/ansible_collections/corvanel/enclosure
mkdir -p "$collection"
tar -C ansible --exclude=__pycache__ --exclude=./tests/output --exclude='*.tar.gz' -cf - . | tar -C "$collection" -xf -

python=$(python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')
failed=()
echo "== ansible-test sanity (Python $python)"
# A home of its own: the sanity tests' environments, made from the system's packages, stay out of
# ~/.ansible/test, where a networked ansible-test keeps the ones it fills from PyPI.
(cd "$collection" && HOME=$work/home python3 "$source_dir/scripts/ansible_test_offline.py" sanity \
  --color no --python "$python" \
  --test validate-modules --test pylint --test pep8 --test yamllint --test import --test ansible-doc \
  --test runtime-metadata) || failed+=("ansible-test sanity")

echo "== ansible-lint --profile production"
(cd "$collection" && ANSIBLE_COLLECTIONS_PATH=$work HOME=$work/home \
  ansible-lint --offline --nocolor --profile production) || failed+=("ansible-lint")

if [ ${#failed[@]} -gt 0 ]; then
  echo "check-collection: failed: ${failed[*]}"
  exit 1
fi
echo "check-collection: ansible-test sanity and ansible-lint passed"
