#!/usr/bin/python3
"""Reads the rehearsal's window through AT-SPI, the accessibility layer that screen readers on
Linux use, and goes through the whole guide with accessibility presses alone:

  - the program says it is ready (its --ready file holds its pid) once its first page shows;
  - on every screen, the heading is the guide's screen name and every field, pop-up, check box
    and radio button the guide names is exposed with its guide label as its accessible name,
    with the buttons Continue, Done and Back;
  - Continue, pressed through AT-SPI, shows the next screen, and "Your charities and donations"
    comes after the last;
  - SIGUSR1 writes the record without ending the program: every screen left in order, and
    every press an accessibility press, not a click.

Usage: atspi_check.py GUIDE_JSON WORK_DIR PID (Debian's python3 with python3-pyatspi; the
rehearsal must be running on this D-Bus session and X display). Writes the tree it saw last to
WORK_DIR/atspi-tree.txt."""
import json
import os
import signal
import sys

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from atspi_support import check, failed, nodes, press, wait_for  # noqa: E402

ROLES = {"type": "entry", "select": "combo box", "check": "check box", "uncheck": "check box",
         "radio": "radio button"}


def showing(acc):
    return acc.getState().contains(pyatspi.STATE_SHOWING)


def headings(doc):
    return [a.name for a in nodes(doc) if a.getRoleName() == "heading" and showing(a)]


def named(doc, role):
    return [a.name for a in nodes(doc) if a.getRoleName() == role and showing(a)]


def find(doc, role, name):
    for acc in nodes(doc):
        if acc.getRoleName() == role and acc.name == name and showing(acc):
            return acc
    return None


def dump(root, path):
    lines = []

    def walk(acc, depth):
        lines.append(f"{'  ' * depth}[{acc.getRoleName()}] {acc.name!r}")
        for i in range(acc.childCount):
            walk(acc.getChildAtIndex(i), depth + 1)

    walk(root, 0)
    with open(path, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")


def main():
    guide_path, work, pid = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with open(guide_path, encoding="utf-8") as f:
        guide = json.load(f)
    screens = [s for c in guide["charities"] for s in c["screens"]]

    ready_file = os.path.join(work, "ready")
    ready = wait_for(lambda: os.path.exists(ready_file) and open(ready_file).read().strip(), timeout=60)
    check("the ready file holds the program's pid", ready == str(pid), f"read {ready!r}")

    desktop = pyatspi.Registry.getDesktop(0)

    def document():
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is None or app.get_process_id() != pid:
                continue
            for acc in nodes(app):
                if acc.getRoleName() == "document web" and screens[0]["screenName"] in headings(acc):
                    return acc
        return None

    doc = wait_for(document, timeout=90)
    check("the rehearsal's page reaches AT-SPI", doc is not None, "no document web with the first screen")
    if doc is None:
        return
    try:
        check("the banner is a heading", "2025 TAXES" in headings(doc), f"headings {headings(doc)}")
        for n, screen in enumerate(screens):
            name = screen["screenName"]
            shown = wait_for(lambda: name in headings(doc) and headings(doc))
            check(f"screen {n} shows: {name}", shown is not None, f"headings {headings(doc)}")
            if shown is None:
                return
            for action in screen["actions"]:
                if action["type"] == "click":
                    continue
                label = action.get("fieldLabel") or action.get("target")
                role = ROLES[action["type"]]
                check(f"screen {n}: the {role} is named {label!r}", label in named(doc, role),
                      f"{role}s named {named(doc, role)}")
            for title in ["Continue", "Done", "Back"]:
                check(f"screen {n}: the button {title!r}", find(doc, "push button", title) is not None)
            press(find(doc, "push button", "Continue"))
            wait_for(lambda: name not in headings(doc), timeout=10)
        end = wait_for(lambda: "Your charities and donations" in headings(doc) and len(headings(doc)) == 2)
        check("\"Your charities and donations\" follows the last screen", end is not None, f"headings {headings(doc)}")

        record_file = os.path.join(work, "record.json")
        os.kill(pid, signal.SIGUSR1)
        record = wait_for(lambda: os.path.exists(record_file) and json.load(open(record_file)), timeout=10)
        check("SIGUSR1 writes the record", record is not None)
        if record is None:
            return
        left = [v["heading"] for v in record["screens"] if v["leftAt"] is not None]
        check("the record lists every screen left, in order", left == [s["screenName"] for s in screens],
              f"left {left}")
        presses = [(b["title"], b["byClick"]) for b in record["buttons"]]
        check("every press is recorded as an accessibility press", presses == [("Continue", False)] * len(screens),
              f"presses {presses}")
        check("the program still runs after SIGUSR1", os.path.exists(f"/proc/{pid}"))
    finally:
        dump(doc, os.path.join(work, "atspi-tree.txt"))


if __name__ == "__main__":
    main()
    sys.exit(1 if failed() else 0)
