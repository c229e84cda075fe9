#!/usr/bin/env python3
"""Checks a simulated target's record against the guide it mirrored: every value the guide
types, chooses, ticks or clears must be what the target held when its screen was left.

usage: check_record.py GUIDE.json RECORD.json [CHARITY_POSITION ...]"""
import json
import re
import sys

STATES = {"AL": "Alabama", "AK": "Alaska", "AZ": "Arizona", "AR": "Arkansas", "CA": "California",
          "CO": "Colorado", "CT": "Connecticut", "DE": "Delaware", "DC": "District of Columbia",
          "FL": "Florida", "GA": "Georgia", "HI": "Hawaii", "ID": "Idaho", "IL": "Illinois",
          "IN": "Indiana", "IA": "Iowa", "KS": "Kansas", "KY": "Kentucky", "LA": "Louisiana",
          "ME": "Maine", "MD": "Maryland", "MA": "Massachusetts", "MI": "Michigan",
          "MN": "Minnesota", "MS": "Mississippi", "MO": "Missouri", "MT": "Montana",
          "NE": "Nebraska", "NV": "Nevada", "NH": "New Hampshire", "NJ": "New Jersey",
          "NM": "New Mexico", "NY": "New York", "NC": "North Carolina", "ND": "North Dakota",
          "OH": "Ohio", "OK": "Oklahoma", "OR": "Oregon", "PA": "Pennsylvania",
          "RI": "Rhode Island", "SC": "South Carolina", "SD": "South Dakota", "TN": "Tennessee",
          "TX": "Texas", "UT": "Utah", "VT": "Vermont", "VA": "Virginia", "WA": "Washington",
          "WV": "West Virginia", "WI": "Wisconsin", "WY": "Wyoming"}


def typed_text(value):
    """What the application types for a value: the characters the tax program accepts."""
    out = []
    for ch in value:
        o = ord(ch)
        if ch in '"#$+~':
            continue
        if 0x20 <= o <= 0x7E or (0xC0 <= o <= 0xFF and o != 0xD7):
            out.append(ch)
        elif ch == "\u00a2":
            out.append(" cents")
        elif ch in "\u2018\u2019":
            out.append("'")
        elif ch in "\u2013\u2014":
            out.append("-")
        elif ch == "\u2026":
            out.append("...")
        elif ch == "\u00d7":
            out.append("x")
    return "".join(out)


def same_value(expected, shown):
    """Numbers compare by their digits (the program reformats money and dates); text exactly."""
    digits = lambda s: re.sub(r"[^0-9]", "", s)
    if digits(expected):
        return digits(expected).lstrip("0") == digits(shown).lstrip("0") or \
            digits(expected) in digits(shown)
    return expected == shown


def main():
    guide = json.load(open(sys.argv[1], encoding="utf-8"))
    record = json.load(open(sys.argv[2], encoding="utf-8"))
    chosen = [int(p) for p in sys.argv[3:]] or list(range(len(guide["charities"])))
    visits = [v for v in record["screens"] if v.get("leftAt") is not None]
    problems = []
    cursor = 0
    for position in chosen:
        charity = guide["charities"][position]
        for screen in charity["screens"]:
            # The next visit of this screen that was left (in run order).
            while cursor < len(visits) and visits[cursor]["heading"] != screen["screenName"]:
                cursor += 1
            if cursor == len(visits):
                problems.append(f"{charity['charityName']}: screen never left: {screen['screenName']}")
                break
            visit = visits[cursor]
            cursor += 1
            for action in screen["actions"]:
                kind, label = action["type"], action.get("fieldLabel") or action.get("target") or ""
                value = action.get("value") or ""
                if kind == "type":
                    shown = visit["fields"].get(label)
                    want = typed_text(value)
                    if shown is None or not same_value(want, shown):
                        problems.append(f"{screen['screenName']}: field {label!r} holds {shown!r}, expected {want!r}")
                elif kind == "select":
                    shown = visit["popups"].get(label)
                    want = STATES.get(value.upper()) if label.lower() == "state" else None
                    want = want or next((n for n in STATES.values() if n.lower() == value.lower()), value)
                    if shown is None or want not in shown:
                        problems.append(f"{screen['screenName']}: pop-up {label!r} shows {shown!r}, expected {want!r}")
                elif kind in ("check", "uncheck", "radio"):
                    states = visit["radios"] if kind == "radio" else visit["checkBoxes"]
                    want = 0 if kind == "uncheck" else 1
                    if states.get(label) != want:
                        problems.append(f"{screen['screenName']}: {kind} {label!r} is {states.get(label)!r}")
    counters = record["counters"]
    for name in ("liveReferences", "abandonedReferences", "overReleases"):
        if counters[name] != 0:
            problems.append(f"{name}: {counters[name]} (every element reference must be released)")
    for p in problems:
        print("MISMATCH", p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
