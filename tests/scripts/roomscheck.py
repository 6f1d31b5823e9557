#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
# The host library's rooms point one way: each includes only the helpers at
# fbd_host's top and the rooms before it, no header includes itself back
# through others, and the programs include host headers from fbd_host down.
import os
import re
import sys

ORDER = ["model", "drawing", "plcopen", "runtime", "libraries"]
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def main(root):
    host = os.path.join(root, "fbd_host")
    problems = []
    files = {}
    for folder, _, names in os.walk(host):
        for name in names:
            if name.endswith((".h", ".cpp")):
                path = os.path.join(folder, name)
                files[os.path.relpath(path, host)] = open(path, encoding="utf-8").read()
    known = set(files)
    graph = {}
    for rel, text in sorted(files.items()):
        room = rel.split("/")[0] if "/" in rel else None
        graph[rel] = []
        for quote, target in INCLUDE.findall(text):
            if quote == '"':
                here = os.path.normpath(os.path.join(os.path.dirname(rel), target))
                if here not in known:
                    continue
                target = here
            if target not in known:
                continue
            graph[rel].append(target)
            other = target.split("/")[0] if "/" in target else None
            if other is None or other == room:
                continue
            if room is None:
                problems.append("%s: a helper at the top includes %s" % (rel, target))
            elif ORDER.index(other) > ORDER.index(room):
                problems.append("%s: %s comes before %s and may not include %s" % (rel, room, other, target))
    # No cycle through headers, whatever the rooms.
    state = {}

    def visit(node, trail):
        state[node] = 1
        for target in graph.get(node, []):
            if state.get(target) == 1:
                problems.append("include cycle: " + " -> ".join(trail[trail.index(target):] + [target]))
            elif target not in state:
                visit(target, trail + [target])
        state[node] = 2

    for node in sorted(graph):
        if node not in state:
            visit(node, [node])
    # The programs, tests and benchmarks name host headers one way.
    hosted = {rel for rel in known if rel.endswith(".h")}
    for program in ("fbd-editor", "fbd-inspect", "tests", "bench"):
        for folder, _, names in os.walk(os.path.join(root, program)):
            for name in names:
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(folder, name)
                for quote, target in INCLUDE.findall(open(path, encoding="utf-8").read()):
                    if quote == '"' and (target in hosted or os.path.basename(target) in
                                         {os.path.basename(h) for h in hosted}
                                         and not os.path.exists(os.path.join(folder, target))):
                        problems.append("%s: includes the host header %s in quotes"
                                        % (os.path.relpath(path, root), target))
    for line in problems:
        print(line)
    if problems:
        return 1
    print("rooms point one way")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
