#!/usr/bin/python3
"""Runs ansible-test with the Python packages installed on this machine instead of the pinned ones
it would install from PyPI, which this project's machines cannot reach.

ansible-test runs each sanity test in a virtual environment of its own and fills it with pip; here the
environments see the system's site packages (Debian's pylint, pycodestyle, yamllint, voluptuous, ...)
and pip is not run. The tests themselves are ansible-test's own. Arguments are ansible-test's."""
from ansible_test._internal import main, venv
from ansible_test._internal.commands import sanity

_create_virtual_environment = venv.create_virtual_environment


def create_virtual_environment(args, python, path, system_site_packages=False, pip=False):
    del system_site_packages, pip  # the system's packages stand in for what pip would install
    return _create_virtual_environment(args, python, path, system_site_packages=True, pip=False)


def install_nothing(*_args, **_kwargs):
    """Stands in for ansible-test's pip runs."""


sanity.create_virtual_environment = create_virtual_environment
sanity.run_pip = install_nothing

if __name__ == "__main__":
    main()
