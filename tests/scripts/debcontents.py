#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
# Compares what each Debian package in BUILD holds (dpkg -c) with the
# table of packages in docs/debian-packages.md: every path the table names is in its package,
# and every file of the package is one the table names (or lies in a folder
# it names), its own /usr/share/doc folder aside.
# Usage: debcontents.py BUILD TABLE PACKAGE...
import glob
import os
import re
import subprocess
import sys


def expand(path):
    match = re.match(r"^(.*)\{([^}]*)\}(.*)$", path)
    if not match:
        return [path]
    head, alternatives, tail = match.groups()
    return [p for a in alternatives.split(",") for p in expand(head + a + tail)]


def multiarch():
    try:
        return subprocess.run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"], check=True, capture_output=True,
                              text=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return subprocess.run(["gcc", "-print-multiarch"], check=True, capture_output=True, text=True).stdout.strip()


def table(readme):
    arch = multiarch()
    rows = {}
    with open(readme, encoding="utf-8") as f:
        for line in f:
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if len(cells) < 2 or not re.fullmatch(r"`[a-z0-9.+-]+`", cells[0]):
                continue
            paths = [p.replace("<arch>", arch) for t in re.findall(r"`([^`]+)`", cells[1]) if t.startswith("/")
                     for p in expand(t)]
            if paths:
                rows[cells[0].strip("`")] = paths
    return rows


def contents(deb):
    listing = subprocess.run(["dpkg-deb", "-c", deb], check=True, capture_output=True, text=True).stdout
    files = []
    for line in listing.splitlines():
        name = line.split(None, 5)[5].split(" -> ")[0]
        if not name.endswith("/"):
            files.append(name[1:] if name.startswith("./") else name)
    return files


def main():
    build, readme, packages = sys.argv[1], sys.argv[2], sys.argv[3:]
    rows = table(readme)
    problems = []
    debs = {os.path.basename(d).split("_")[0]: d for d in glob.glob(os.path.join(build, "*.deb"))}
    if sorted(debs) != sorted(packages):
        problems.append("packages built: %s; expected: %s" % (" ".join(sorted(debs)), " ".join(sorted(packages))))
    for package in packages:
        if package not in rows:
            problems.append("%s: no row in the table" % package)
            continue
        if package not in debs:
            continue
        files = [f for f in contents(debs[package]) if not f.startswith("/usr/share/doc/%s/" % package)]
        for path in rows[package]:
            if path.endswith("/"):
                present = any(f.startswith(path) for f in files)
            else:
                present = path in files
            if not present:
                problems.append("%s: the table names %s, the package does not hold it" % (package, path))
        for f in files:
            if not any(f == p or (p.endswith("/") and f.startswith(p)) for p in rows[package]):
                problems.append("%s: holds %s, which the table does not name" % (package, f))
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print("package contents match the table")
    return 0


if __name__ == "__main__":
    sys.exit(main())
