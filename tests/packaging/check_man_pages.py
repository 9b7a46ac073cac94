#!/usr/bin/env python3
"""The manual pages as a reader gets them: mandoc finds nothing to warn about,
and no rendered line is wider than an 80-column terminal."""
import argparse
import os
import subprocess
import sys

WIDTH = 80


def problems(page):
    found = []
    lint = subprocess.run(["mandoc", "-T", "lint", "-W", "warning", page], capture_output=True, text=True)
    if lint.returncode != 0 or lint.stdout.strip() or lint.stderr.strip():
        found.append("mandoc -T lint: " + (lint.stdout + lint.stderr).strip())
    rendered = subprocess.run(["mandoc", "-T", "utf8", "-O", "width=%d" % WIDTH, page],
                              capture_output=True, text=True, check=True).stdout
    # mandoc marks bold and underlined text with backspaces; the reader sees one character of each pair.
    for number, line in enumerate(rendered.splitlines(), 1):
        visible = ""
        for char in line:
            visible = visible[:-1] if char == "\b" else visible + char
        if len(visible) > WIDTH:
            found.append("line %d is %d columns: %s" % (number, len(visible), visible))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source-dir", required=True)
    args = parser.parse_args()
    directory = os.path.join(args.source_dir, "docs", "man")
    pages = sorted(os.path.join(directory, name) for name in os.listdir(directory))
    failed = 0
    for page in pages:
        for problem in problems(page):
            print("%s: %s" % (os.path.relpath(page, args.source_dir), problem))
            failed += 1
    print("%d pages checked, %d problems" % (len(pages), failed))
    return 1 if failed or not pages else 0


if __name__ == "__main__":
    sys.exit(main())
