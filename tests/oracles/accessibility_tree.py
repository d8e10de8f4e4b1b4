#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Reads Prism's window through the accessibility tree, as a screen reader
# does: started inside its own D-Bus session on an X display, it launches the
# AT-SPI bus, runs PRISM FILE, and prints as JSON what the tree tells about the
# panes, the statistics panel's readout line and its figures, before and after
# keys pressed on the focused pane and small histogram.
#   accessibility_tree.py PRISM FILE
import json
import os
import subprocess
import sys
import time

bus = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
import gi  # noqa: E402

gi.require_version("Atspi", "2.0")
import pyatspi  # noqa: E402

# Numbers as a reader in the United States hears them.
environment = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", LC_ALL="en_US.UTF-8")
prism = subprocess.Popen([sys.argv[1], sys.argv[2]], env=environment)


def wait_for(find, what, seconds=120):
    # Polls: the tree fills in as the window is built and the file is loaded.
    # The limit is generous for a machine busy with other tests; a Prism that
    # has ended is reported at once.
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if prism.poll() is not None:
            raise SystemExit(f"Prism ended with status {prism.returncode} before the tree had {what}")
        try:
            found = find()
        except Exception:  # the tree changes under us while it fills in
            found = None
        if found:
            return found
        time.sleep(0.1)
    raise SystemExit(f"no {what} in the accessibility tree")


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.get_process_id() == prism.pid:
            return app
    return None


def find_all(node, test, found=None):
    found = [] if found is None else found
    if test(node):
        found.append(node)
    for child in node:
        if child is not None:
            find_all(child, test, found)
    return found


def named(app, name):
    return wait_for(lambda: next(iter(find_all(app, lambda n: n.name == name)), None), repr(name))


def described(node):
    return {"name": node.name, "role": node.getRoleName(), "description": node.description}


def text_of(node):
    try:
        text = node.queryText()
        return text.getText(0, text.characterCount)
    except NotImplementedError:
        return None


def press(node, keys):
    node.queryComponent().grabFocus()
    wait_for(lambda: node.getState().contains(pyatspi.STATE_FOCUSED), "focus on " + node.name)
    before = node.description
    for key in keys:
        pyatspi.Registry.generateKeyboardEvent(key, None, pyatspi.KEY_SYM)
    # The keys reach Prism one by one: wait for a description that has changed
    # and then stays as it is.
    wait_for(lambda: node.description != before, "a new description of " + node.name)
    settled = None
    while settled != node.description:
        settled = node.description
        time.sleep(0.3)


try:
    app = wait_for(application, "Prism")
    # Loaded: the panel's figures are there.
    wait_for(lambda: find_all(app, lambda n: n.name.startswith("Red mean, picture: ")), "figures")
    # A click activates the window, as no window manager does here: on the
    # panel's empty lower part, which nothing reads.
    panel = named(app, "Statistics")
    box = panel.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    pyatspi.Registry.generateMouseEvent(box.x + box.width // 2, box.y + box.height - 4, "b1c")
    time.sleep(0.5)
    result = {"panes": {}, "after_keys": {}}
    for name in ("Source picture", "Working image", "Output image", "Red channel", "Green channel",
                 "Blue channel", "Red histogram", "Green histogram", "Blue histogram"):
        result["panes"][name] = described(named(app, name))
    right = 0xFF53  # XK_Right
    down = 0xFF54  # XK_Down
    working = named(app, "Working image")
    press(working, [right, right, down])
    result["after_keys"]["Working image"] = described(working)
    plot = named(app, "Red levels of the whole picture, log scale")
    press(plot, [right, right, right])
    result["after_keys"]["Red levels"] = described(plot)
    readout = wait_for(lambda: next(iter(find_all(app, lambda n: n.description == "Level under the pointer")), None),
                       "readout line")
    result["readout"] = dict(described(readout), text=text_of(readout))
    result["figures"] = sorted(n.name for n in find_all(app, lambda n: " picture: " in n.name or " working: " in n.name))
    result["texts"] = [t for t in (text_of(n) for n in find_all(app, lambda n: n.getRoleName() in ("text", "label")))
                       if t]
    # The file's name selected with the pointer, from its first character to
    # its last, and what the primary selection then holds.
    summary = next(n for n in find_all(app, lambda n: (text_of(n) or "").startswith(sys.argv[2])))
    text = summary.queryText()
    first = text.getCharacterExtents(0, pyatspi.DESKTOP_COORDS)
    last = text.getCharacterExtents(len(sys.argv[2]) - 1, pyatspi.DESKTOP_COORDS)
    pyatspi.Registry.generateMouseEvent(first[0] + 1, first[1] + first[3] // 2, "abs")
    pyatspi.Registry.generateMouseEvent(first[0] + 1, first[1] + first[3] // 2, "b1p")
    pyatspi.Registry.generateMouseEvent(last[0] + last[2] - 1, last[1] + last[3] // 2, "abs")
    pyatspi.Registry.generateMouseEvent(last[0] + last[2] - 1, last[1] + last[3] // 2, "b1r")
    result["primary_selection"] = wait_for(
        lambda: subprocess.run(["xclip", "-o", "-selection", "primary"], capture_output=True, timeout=10).stdout.decode(),
        "primary selection")
    print(json.dumps(result, ensure_ascii=False))
finally:
    prism.terminate()
    prism.wait()
    bus.terminate()
