# SPDX-License-Identifier: BSD-3-Clause
"""A whole task in the editor through what a screen reader has: the
accessible tree (AT-SPI, through pyatspi), its actions, and keys.

Places two division blocks, wires O1 of the first to I2 of the second, sets
the second's count to 5 and hears its new pins, writes 40 and hears the
refusal, undoes, saves, and checks the saved file with its own reader;
runs one cycle and reads a pin's value from its name.
Usage: screenreader.py FILE (the file the editor has open)
"""

import subprocess
import sys
import time
import xml.etree.ElementTree as ElementTree

import pyatspi
from gi.repository import GLib

heard = []


def fail(message):
    print("screenreader: " + message)
    sys.exit(1)


def hear(event):
    try:
        name = event.source.name or ""
    except Exception:  # the source may be gone already
        name = ""
    heard.append((event.type, name, str(event.any_data)))


def pump(seconds):
    """Runs the registry's loop for a while, so that events come in."""
    GLib.timeout_add(int(seconds * 1000), lambda: pyatspi.Registry.stop() or False)
    pyatspi.Registry.start()


def find(node, test, depth=0):
    if depth > 12 or node is None:
        return None
    try:
        if test(node):
            return node
        children = [node.getChildAtIndex(i) for i in range(min(node.childCount, 200))]
    except Exception:
        return None
    for child in children:
        found = find(child, test, depth + 1)
        if found is not None:
            return found
    return None


def waitFor(what, get, seconds=15):
    end = time.time() + seconds
    while time.time() < end:
        found = get()
        if found:
            return found
        pump(0.2)
    fail("no " + what)


def named(role, text):
    return lambda node: node.getRoleName() == role and node.name == text


def starting(role, text):
    return lambda node: node.getRoleName() == role and (node.name or "").startswith(text)


def keys(*sequence):
    subprocess.run(["xdotool", "key", "--clearmodifiers"] + list(sequence), check=True)
    pump(0.3)


def children(node):
    return [node.getChildAtIndex(i) for i in range(node.childCount)]


def main():
    saved = sys.argv[1]
    desktop = pyatspi.Registry.getDesktop(0)
    app = waitFor("editor on the accessibility bus",
                  lambda: find(desktop, lambda n: n.getRoleName() == "application" and n.name == "fbd-editor"))
    for kind in ("object:children-changed", "object:property-change:accessible-name", "object:state-changed:focused",
                 "focus:", "object:announcement", "window:"):
        pyatspi.Registry.registerEventListener(hear, kind)
    window = waitFor("window", lambda: find(app, lambda n: n.getRoleName() == "frame"))
    # No window manager here: the keyboard is given to the window directly.
    subprocess.run(["xdotool", "search", "--name", "FBD Editor", "windowfocus", "--sync"], check=False)
    pump(0.5)

    # Two division blocks from the palette: Ctrl+Shift+F to its filter, the
    # type's name, Enter.
    canvas = waitFor("canvas", lambda: find(window, named("canvas", "Diagram")))
    for _ in range(2):
        keys("ctrl+shift+f")
        keys("ctrl+a")
        subprocess.run(["xdotool", "type", "divf"], check=True)
        keys("Return")
    waitFor("two blocks", lambda: [c for c in children(canvas) if c.name.startswith("除(A), block ")][1:])
    blocks = [c for c in children(canvas) if c.name.startswith("除(A), block ")]
    if [b.name for b in blocks] != ["除(A), block 1, 2 inputs", "除(A), block 2, 2 inputs"]:
        fail("blocks named " + ", ".join(b.name for b in blocks))
    # Each new block is selected, and the focus comes from it.
    if not any(t.startswith("object:state-changed:focused") and n == "除(A), block 2, 2 inputs" for t, n, _ in heard):
        fail("placing was not heard: " + repr(heard))

    # O1 of block 1 to I2 of block 2, each pin's "connect" action.
    def pin(block, text):
        return waitFor("pin " + text, lambda: find(block, starting("push button", text)))

    for target in (pin(blocks[0], "O1, output of block 1"), pin(blocks[1], "I2, input of block 2")):
        action = target.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        if "connect" not in names:
            fail("pin actions " + repr(names))
        action.doAction(names.index("connect"))
        pump(0.3)
    waitFor("the wire", lambda: find(blocks[1], named("push button", "I2, input of block 2, wired to O1 of block 1")))

    # The count: 5 into the panel's field, Enter; the block's new name heard.
    count = waitFor("count field", lambda: find(window, lambda n: n.getRoleName() == "spin button"))
    heard.clear()
    count.queryComponent().grabFocus()
    pump(0.2)
    keys("ctrl+a")
    subprocess.run(["xdotool", "type", "5"], check=True)
    keys("Return")
    waitFor("five inputs", lambda: blocks[1].name == "除(A), block 2, 5 inputs")
    if not any(t.startswith("object:property-change:accessible-name") and n == "除(A), block 2, 5 inputs"
               for t, n, _ in heard):
        fail("the new pins were not heard: " + repr(heard))
    if blocks[1].childCount != 6:
        fail("block 2 has %d pins" % blocks[1].childCount)

    # 40: refused by the block, and the refusal heard from the messages.
    heard.clear()
    keys("ctrl+a")
    subprocess.run(["xdotool", "type", "40"], check=True)
    keys("Return")
    messages = waitFor("messages", lambda: find(window, named("list", "Messages")))
    # The block's own words: no more than 32 inputs.
    waitFor("the refusal", lambda: [m for m in children(messages) if "(block 2): " in (m.name or "")
                                    and "32" in m.name])
    if not any("(block 2): " in n and "32" in n for _, n, _ in heard):
        fail("the refusal was not heard: " + repr(heard))
    if blocks[1].name != "除(A), block 2, 5 inputs":
        fail("after the refusal: " + blocks[1].name)

    # Undo on the canvas (back to 2 inputs), then save.
    canvas.queryComponent().grabFocus()
    pump(0.2)
    keys("ctrl+z")
    waitFor("undone", lambda: blocks[1].name == "除(A), block 2, 2 inputs")
    keys("ctrl+s")
    waitFor("saved", lambda: "*" not in window.name and "[*]" not in window.name, 5)
    pump(0.5)

    ns = {"p": "http://www.plcopen.org/xml/tc6_0201"}
    body = ElementTree.parse(saved).getroot().find(".//p:FBD", ns)
    found = {int(b.get("localId")): b for b in body.findall("p:block", ns)}
    if sorted(found) != [1, 2] or any(b.get("typeName") != "divf" for b in found.values()):
        fail("saved blocks: " + repr({k: b.get("typeName") for k, b in found.items()}))
    inputs = [v.get("formalParameter") for v in found[2].findall("p:inputVariables/p:variable", ns)]
    if inputs != ["I1", "I2"]:
        fail("saved inputs of block 2: " + repr(inputs))
    wires = [(v.get("formalParameter"), c.get("refLocalId"), c.get("formalParameter"))
             for v in found[2].findall("p:inputVariables/p:variable", ns)
             for c in v.findall("p:connectionPointIn/p:connection", ns)]
    if wires != [("I2", "1", "O1")]:
        fail("saved wires into block 2: " + repr(wires))

    # One cycle (F8): a pin's name carries its value when asked; 0 / 0 is
    # nan. Stopped (Shift+F5), the value goes from the name.
    canvas.queryComponent().grabFocus()
    pump(0.2)
    keys("F8")
    waitFor("a value heard on request",
            lambda: find(blocks[0], starting("push button", "O1, output of block 1, nan, wired to")))
    keys("shift+F5")
    waitFor("stopped", lambda: find(blocks[0], named("push button", "O1, output of block 1, wired to I2 of block 2")))
    print("screenreader: placed, wired, 5 inputs heard, 40 refused and heard, undone, saved, a value read")


main()
