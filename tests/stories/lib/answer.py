#!/usr/bin/env python3
"""Checks what `korvane invoke run_automation` printed: progress events, then one answer line.

usage: answer.py success|stopped|quit OUTPUT GUIDE.json
  success  every charity entered, no error, no screen in doubt
  stopped  the user's stop: "Automation stopped by user", with a debug bundle
  quit     the target quit: its error names the screen it was on, every screen the run had not
           entered is listed in screensNotEntered, and none that it had
Prints one line per fact that did not hold; exits 1 when one did not."""
import json
import sys

QUIT_ERROR = "TurboTax quit during the run \u2014 it was on "
NOT_REACHED = "not reached: TurboTax quit during the run"


def main():
    kind, output, guide_file = sys.argv[1:4]
    guide = json.load(open(guide_file, encoding="utf-8"))
    lines = open(output, encoding="utf-8").read().splitlines()
    problems = []
    if not lines:
        print("FAIL no output at all")
        return 1
    events = []
    for line in lines[:-1]:
        if not line.startswith("automation-progress {"):
            problems.append(f"not an event line: {line!r}")
            continue
        events.append(json.loads(line.split(" ", 1)[1]))
    try:
        answer = json.loads(lines[-1])
    except ValueError:
        print(f"FAIL the last line is no answer: {lines[-1]!r}")
        return 1
    completed = {(e["charityIndex"], e["screenIndex"]) for e in events if e["status"] == "completed"}
    listed = {(s["charityIndex"], s["screenIndex"]): s for s in answer.get("screensNotEntered", [])}
    charities = len(guide["charities"])

    if kind == "success":
        want = {"succeeded": charities, "failed": 0, "total": charities, "error": None,
                "screensNotEntered": []}
        for key, value in want.items():
            if answer.get(key) != value:
                problems.append(f"answer's {key} is {answer.get(key)!r}, expected {value!r}")
        screens = sum(len(c["screens"]) for c in guide["charities"])
        if len(completed) != screens:
            problems.append(f"{len(completed)} of {screens} screens reported completed")
    elif kind == "stopped":
        if answer.get("error") != "Automation stopped by user":
            problems.append(f"not a stopped answer: {lines[-1]}")
        if not answer.get("debugBundleDir"):
            problems.append("a stopped run left no debug bundle")
    elif kind == "quit":
        error = answer.get("error") or ""
        if not error.startswith(QUIT_ERROR):
            problems.append(f"the error is not the quit report: {error!r}")
        if answer.get("succeeded") == charities:
            problems.append("every charity succeeded although the target quit")
        for ci, si in sorted(completed & set(listed)):
            problems.append(f"screen {ci}/{si} was completed and is listed as not entered")
        # The screens after the one the run was on, in the charity it was in, were never reached.
        failed = [(e["charityIndex"], e["screenIndex"]) for e in events if e["status"] == "failed"]
        if not failed:
            problems.append("no screen was reported failed")
        else:
            ci, si = failed[-1]
            charity = guide["charities"][ci]
            on = charity["screens"][si]["screenName"]
            if error.startswith(QUIT_ERROR) and on not in error:
                problems.append(f"the error does not name the screen it was on ({on!r}): {error!r}")
            for later in range(si + 1, len(charity["screens"])):
                entry = listed.get((ci, later))
                if entry is None:
                    problems.append(f"screen {ci}/{later} was never reached and is not listed")
                elif entry["reason"] != NOT_REACHED:
                    problems.append(f"screen {ci}/{later} is listed as {entry['reason']!r}")
            for later_charity in range(ci + 1, charities):
                for later, screen in enumerate(guide["charities"][later_charity]["screens"]):
                    if (later_charity, later) not in listed:
                        problems.append(f"screen {later_charity}/{later} of a charity never reached is not listed")
            print(f"     the run was on {charity['charityName']!r}, screen {si}: {on!r}; "
                  f"{len(listed)} screen(s) listed as not entered")
    else:
        print(f"answer.py: unknown check {kind}")
        return 2
    for p in problems:
        print("FAIL", p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
