#!/usr/bin/python3
"""Reads the running application's page through AT-SPI, the accessibility layer that screen
readers on Linux use, and operates it through the same layer, the way a screen reader user does:

  - the page's landmarks, the focused step heading and both live regions are in the tree;
  - "Paste from Clipboard" with no guide on the clipboard: the error reaches the assertive live
    region, and AT-SPI sends the event a screen reader speaks it on;
  - "Paste from Clipboard" with a guide: each charity's check box carries the charity's name and
    its screen count, focus is on the selection step's heading, and the TurboTax banner reaches
    the polite live region.

Usage: atspi_check.py GUIDE_JSON OUTPUT_DIR (Debian's python3 with python3-pyatspi; the
application must be running on this D-Bus session and X display). Writes the tree it saw last to
OUTPUT_DIR/atspi-tree.txt."""
import json
import os
import subprocess
import sys

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from atspi_support import check, failed, nodes, press, pump, wait_for  # noqa: E402

APP_NAME = "korvane"
BAD_CLIPBOARD = "not a guide"
LOAD_ERROR = "Clipboard doesn't contain a valid JSON guide."


# Events arrive through the GLib main context; every wait pumps it.
events = []


def on_event(event):
    try:
        events.append((event.type, attributes(event.source), text_of(event.source)))
    except Exception:  # the source may be gone by the time the event is read
        pass


def attributes(acc):
    return dict(a.split(":", 1) for a in acc.getAttributes() if ":" in a)


def text_of(acc):
    try:
        text = acc.queryText()
        return text.getText(0, -1).strip()
    except NotImplementedError:
        return ""


def find(root, role, name=None):
    for acc in nodes(root):
        if acc.getRoleName() == role and (name is None or acc.name == name):
            return acc
    return None


def focused(root):
    for acc in nodes(root):
        if acc.getState().contains(pyatspi.STATE_FOCUSED) and acc.getRoleName() != "document web":
            return acc
    return None


def live_region(root, element_id):
    for acc in nodes(root):
        if attributes(acc).get("id") == element_id:
            return acc
    return None


def dump(root, path):
    lines = []

    def walk(acc, depth):
        attrs = attributes(acc)
        shown = {k: v for k, v in attrs.items() if k in ("xml-roles", "live", "id")}
        lines.append(f"{'  ' * depth}[{acc.getRoleName()}] {acc.name!r} description={acc.description!r} "
                     f"text={text_of(acc)[:70]!r} {shown if shown else ''}")
        for i in range(acc.childCount):
            walk(acc.getChildAtIndex(i), depth + 1)

    walk(root, 0)
    with open(path, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")


clipboard = None


def set_clipboard(path):
    """Serves the file on the X clipboard with xclip until the next call or the end."""
    global clipboard
    if clipboard is not None:
        clipboard.terminate()
        clipboard.wait()
    clipboard = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-i", path],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    pump(0.3)


def live_events(politeness):
    """Additions to a live region of this politeness, as a screen reader receives them."""
    return [text for kind, attrs, text in events
            if kind.startswith("object:children-changed:add") and attrs.get("live") == politeness]


def main():
    guide_path, out_dir = sys.argv[1], sys.argv[2]
    with open(guide_path, encoding="utf-8") as f:
        guide = json.load(f)
    bad_path = os.path.join(out_dir, "not-a-guide.txt")
    with open(bad_path, "w", encoding="utf-8") as f:
        f.write(BAD_CLIPBOARD)

    pyatspi.Registry.registerEventListener(on_event, "object:children-changed")
    desktop = pyatspi.Registry.getDesktop(0)

    def document():
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == APP_NAME:
                doc = find(app, "document web")
                if doc is not None and find(doc, "heading", "Load Your Donation Guide"):
                    return doc
        return None

    doc = wait_for(document, timeout=90)
    check("the page's accessibility tree reaches AT-SPI", doc is not None,
          "no application 'korvane' showing the load step on the accessibility bus")
    if doc is None:
        return
    try:
        roles = {attributes(acc).get("xml-roles") for acc in nodes(doc) if acc.getRoleName() == "landmark"}
        check("the header is a banner and the steps stand in the main landmark", {"banner", "main"} <= roles,
              f"landmarks {sorted(r for r in roles if r)}")
        heading = wait_for(lambda: (f := focused(doc)) is not None and f.getRoleName() == "heading" and f)
        check("the load step's heading has focus", heading is not None and heading.name == "Load Your Donation Guide",
              f"focus on {heading.getRoleName() + ' ' + heading.name if heading else 'nothing'}")
        status, alert = live_region(doc, "live-status"), live_region(doc, "live-alert")
        check("a polite and an assertive live region are exposed",
              status is not None and alert is not None
              and attributes(status).get("live") == "polite" and attributes(alert).get("live") == "assertive",
              f"status {attributes(status) if status else None}, alert {attributes(alert) if alert else None}")
        paste = find(doc, "push button", "Paste from Clipboard")
        check("the button \"Paste from Clipboard\" is exposed by its name", paste is not None)
        if paste is None or alert is None or status is None:
            return

        # A clipboard without a guide: the error is announced at once.
        set_clipboard(bad_path)
        events.clear()
        press(paste)
        said = wait_for(lambda: text_of(alert) == LOAD_ERROR and LOAD_ERROR in live_events("assertive"))
        check("the load error reaches the assertive live region with its event", said is not None,
              f"alert reads {text_of(alert)!r}; assertive additions {live_events('assertive')}")

        # A guide: the check boxes name their charities.
        set_clipboard(guide_path)
        events.clear()
        press(paste)
        ready = wait_for(lambda: (f := focused(doc)) is not None and f.name == "Ready to Automate" and f)
        check("the selection step's heading takes focus", ready is not None)
        want = [(c["charityName"], f"{len(c['screens'])} screens") for c in guide["charities"]]
        boxes = wait_for(lambda: [(b.name, b.description) for b in nodes(doc)
                                  if b.getRoleName() == "check box" and b.name != "Select all charities"] or None)
        check("each charity's check box is named by its charity, its screen count as description",
              boxes == want, f"got {boxes}, want {want}")
        check("the select-all box says what it selects", find(doc, "check box", "Select all charities") is not None)
        banner = wait_for(lambda: [t for t in live_events("polite") if "TurboTax Desktop" in t])
        check("the TurboTax banner reaches the polite live region with its event", banner is not None,
              f"status reads {text_of(status)!r}; polite additions {live_events('polite')}")
    finally:
        dump(doc, os.path.join(out_dir, "atspi-tree.txt"))
        if clipboard is not None:
            clipboard.terminate()
            clipboard.wait()


if __name__ == "__main__":
    main()
    sys.exit(1 if failed() else 0)
