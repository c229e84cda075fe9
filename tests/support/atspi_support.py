"""What the AT-SPI checks share: reporting checks, waiting while pumping the GLib main context
(through which AT-SPI's events arrive), walking a tree, pressing a control as a screen reader
does. Imported by the checks with tests/support on sys.path (Debian's python3-pyatspi)."""
import time

from gi.repository import GLib

_failures = 0


def check(what, ok, detail=""):
    global _failures
    if ok:
        print(f"ok: {what}")
    else:
        print(f"FAILED: {what}" + (f" ({detail})" if detail else ""))
        _failures += 1


def failed():
    return _failures > 0


def pump(seconds):
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.iteration(False):
            pass
        time.sleep(0.02)


def wait_for(find, timeout=20.0):
    """Returns the first true value of find() within timeout seconds, or None."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            found = find()
        except Exception:  # the tree changes under the walk
            found = None
        if found:
            return found
        pump(0.1)
    return None


def nodes(acc):
    yield acc
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            yield from nodes(child)


def press(control):
    action = control.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    action.doAction(names.index("press") if "press" in names else 0)
