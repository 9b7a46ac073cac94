#!/usr/bin/env python3
"""Builds the Debian package with CPack, checks it with lintian (any hardening tag fails) and runs
its contents extracted into a scratch directory: cvupgrade -h, the manual pages, the bash completion,
and (as root) the packaged cvemu with the certificate it makes, where the build tree is hidden.
Exits 77 (skipped) when a tool it needs is missing; scripts/setup.sh installs them all."""
import argparse
import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"


def missing_tools():
    missing = [t for t in ("cpack", "dpkg-deb", "dpkg-shlibdeps", "file", "lintian", "mandoc", "bash")
               if shutil.which(t) is None]
    if not os.path.exists(BASH_COMPLETION):
        missing.append("bash-completion")
    return missing


class Checks:
    def __init__(self):
        self.failures = []

    def true(self, what, condition, detail=""):
        if not condition:
            self.failures.append("%s\n%s" % (what, detail))

    def equal(self, what, actual, expected):
        self.true(what, actual == expected, "expected %r\n     got %r" % (expected, actual))


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kwargs)


def build_package(build_dir, out_dir):
    result = run(["cpack", "-G", "DEB", "-B", out_dir, "--config", os.path.join(build_dir, "CPackConfig.cmake")])
    if result.returncode != 0:
        raise RuntimeError("cpack failed:\n" + result.stdout)
    debs = glob.glob(os.path.join(out_dir, "*.deb"))
    if len(debs) != 1:
        raise RuntimeError("cpack made %r:\n%s" % (debs, result.stdout))
    return debs[0]


def check_control(check, deb, version):
    def field(name):
        return run(["dpkg-deb", "-f", deb, name]).stdout.strip()
    check.equal("file name", os.path.basename(deb), "cvupgrade_%s_%s.deb" % (version, field("Architecture")))
    check.equal("package", field("Package"), "cvupgrade")
    check.equal("version", field("Version"), version)
    check.equal("section", field("Section"), "admin")
    check.true("maintainer", "<" in field("Maintainer") and "@" in field("Maintainer"), field("Maintainer"))
    check.true("description", len(field("Description").splitlines()) > 2, field("Description"))
    depends = field("Depends")
    # Computed from the libraries the programs link (shlibdeps), not written by hand.
    for library in ("libc6", "libssl3", "libgsoap"):
        check.true("depends on " + library, library in depends, depends)


def check_lintian(check, deb):
    # Hardening tags are reported at information level: shown only with --display-info.
    result = run(["lintian", "--fail-on", "error", "--display-info", "--allow-root", deb])
    print("lintian:\n" + (result.stdout or "(nothing reported)\n"))
    check.equal("lintian exit status", result.returncode, 0)
    lines = result.stdout.splitlines()
    check.true("no lintian errors", not any(line.startswith("E:") for line in lines), result.stdout)
    hardening = [line for line in lines if " hardening-" in line]
    check.equal("lintian hardening tags", hardening, [])


def check_contents(check, deb, root, version):
    run(["dpkg-deb", "-x", deb, root]).check_returncode()
    expected = ["usr/sbin/cvupgrade", "usr/bin/cvemu", "usr/share/man/man8/cvupgrade.8.gz",
                "usr/share/man/man1/cvemu.1.gz", "usr/share/bash-completion/completions/cvupgrade",
                "usr/share/bash-completion/completions/cvemu", "usr/share/doc/cvupgrade/copyright",
                "usr/share/doc/cvupgrade/changelog.gz", "usr/share/doc/cvupgrade/README.md",
                "usr/share/doc/cvupgrade/usage.md", "usr/share/doc/cvupgrade/emulator.md",
                "usr/share/doc/cvupgrade/ansible.md", "usr/share/doc/cvupgrade/result.md",
                "usr/share/doc/cvupgrade/result.schema.json"]
    for path in expected:
        check.true("packaged " + path, os.path.isfile(os.path.join(root, path)))
    # The installed pages link to each other where they lie; README.md is written for the source tree.
    docs = os.path.join(root, "usr/share/doc/cvupgrade")
    for name in sorted(os.listdir(docs)):
        if not name.endswith(".md") or name == "README.md":
            continue
        with open(os.path.join(docs, name), encoding="utf-8") as f:
            targets = re.findall(r"\]\(([^)#:\s]+)(?:#[^)]*)?\)", f.read())
        for target in targets:
            check.true("%s links to %s, which is packaged" % (name, target),
                       os.path.exists(os.path.join(docs, target)))

    usage = run([os.path.join(root, "usr/sbin/cvupgrade"), "-h"])
    check.equal("cvupgrade -h exit status", usage.returncode, 21)
    check.true("usage text of the packaged version", "v%s\n" % version in usage.stdout
               and "Usage: cvupgrade [OPTIONS]" in usage.stdout and "{-pinnedpubkey, --pinnedpubkey}" in usage.stdout,
               usage.stdout)

    pages = (("usr/share/man/man8/cvupgrade.8.gz", "CVUPGRADE 8", "sha256//"),
             ("usr/share/man/man1/cvemu.1.gz", "CVEMU 1", "certificate pin"))
    for page, title, phrase in pages:
        with gzip.open(os.path.join(root, page), "rt") as f:
            source = f.read()
        check.true(page + " names the packaged version",
                   ".TH %s " % title in source and '"cvupgrade %s"' % version in source, source[:300])
        lint = run(["mandoc", "-T", "lint", os.path.join(root, page)])
        check.equal(page + " mandoc -T lint", (lint.returncode, lint.stdout), (0, ""))
        rendered = run(["mandoc", "-T", "utf8", os.path.join(root, page)])
        check.true(page + " renders", rendered.returncode == 0 and phrase in rendered.stdout, rendered.stdout[:500])

    completions = os.path.join(root, "usr/share/bash-completion/completions")
    for program, words, offered in (("cvupgrade", ["cvupgrade", "-target", "10.0.0.1", "--pinned"], "--pinnedpubkey"),
                                    ("cvupgrade", ["cvupgrade", "/inse"], "/insecure"),
                                    ("cvemu", ["cvemu", "--watch"], "--watch-stdin")):
        script = ('source %s || exit 90\nsource "$1" || exit 91\nshift\nCOMP_WORDS=("$@")\n'
                  'COMP_CWORD=$(($# - 1))\nCOMP_LINE="$*"\nCOMP_POINT=${#COMP_LINE}\n'
                  '$(complete -p %s | sed "s/.*-F \\([^ ]*\\) .*/\\1/")\nprintf "%%s\\n" "${COMPREPLY[@]}"\n'
                  % (BASH_COMPLETION, program))
        result = run(["bash", "-c", script, "complete", os.path.join(completions, program)] + words)
        check.equal("completion of %r" % words, (result.returncode, result.stdout.split()), (0, [offered]))


# The packaged cvemu on a machine without the build tree: a private mount namespace hides the tree
# under an empty file system, and a private network namespace gives it a loopback of its own.
PACKAGED_EMULATOR = r"""
set -u
root="$1" work="$2" hidden="$3"
ip link set lo up || exit 90
mount -t tmpfs tmpfs "$hidden" || exit 91
echo '{}' > "$work/scenario.json"
mkdir -m 0750 "$work/logs"
"$root/usr/bin/cvemu" --address 127.0.0.2 --scenario "$work/scenario.json" \
    >"$work/emulator.out" 2>"$work/emulator.log" &
emulator=$!
for _ in $(seq 100); do grep -qs "cvemu ready" "$work/emulator.out" && break; sleep 0.1; done
pin=$(sed -n 's/^cvemu: certificate pin //p' "$work/emulator.log")
ca=$(sed -n 's/^cvemu: CA of this run (for cvupgrade -cacert): //p' "$work/emulator.log")
common=(-d -target 127.0.0.2 -user admin -passwd admin -l "$work/logs")
"$root/usr/sbin/cvupgrade" "${common[@]}" -insecure -pinnedpubkey "$pin" >/dev/null
echo "pinned $?"
"$root/usr/sbin/cvupgrade" "${common[@]}" -cacert "$ca" >/dev/null
echo "ca $?"
"$root/usr/sbin/cvupgrade" "${common[@]}" -insecure -pinnedpubkey "sha256//47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=" >/dev/null
echo "other-pin $?"
kill "$emulator"
wait "$emulator"
echo "stopped $?"
"""


def check_packaged_emulator(check, root, build_dir, work):
    for program in ("usr/bin/cvemu", "usr/sbin/cvupgrade"):
        with open(os.path.join(root, program), "rb") as f:
            check.true(program + " names no path of the build tree", build_dir.encode() not in f.read())
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        print("packaged cvemu not started: needs root and unshare")
        return
    result = run(["unshare", "--mount", "--net", "--propagation", "private", "bash", "-c", PACKAGED_EMULATOR,
                  "packaged-emulator", root, work, build_dir], timeout=120)
    with open(os.path.join(work, "emulator.log")) as f:
        log = f.read()
    print("packaged cvemu:\n" + result.stdout + log)
    check.equal("discoveries against the packaged cvemu with its own certificate",
                result.stdout.split("\n"), ["pinned 21", "ca 21", "other-pin 166", "stopped 0", ""])
    check.true("the packaged cvemu made its certificate under /tmp",
               "cvemu: CA of this run (for cvupgrade -cacert): /tmp/cvemu-certs-" in log, log)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--version", required=True)
    args = parser.parse_args()

    missing = missing_tools()
    if missing:
        print("SKIPPED: missing %s (scripts/setup.sh installs them)" % ", ".join(missing))
        return SKIPPED
    work = tempfile.mkdtemp(prefix="cv-package-")
    try:
        check = Checks()
        deb = build_package(os.path.abspath(args.build_dir), os.path.join(work, "out"))
        check_control(check, deb, args.version)
        check_lintian(check, deb)
        check_contents(check, deb, os.path.join(work, "root"), args.version)
        check_packaged_emulator(check, os.path.join(work, "root"), os.path.abspath(args.build_dir), work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in check.failures:
        print("FAIL: " + failure)
    print("package: %s" % ("FAIL" if check.failures else "ok"))
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
