#!/usr/bin/env python3
"""The Mac stories job as far as it can be checked here: the workflow parses, the job runs on
every push and pull request, grants and checks the permission before the stories and keeps the
artifacts whatever happened; every script it runs keeps to bash 3.2 and BSD tools; and the
checker of that catches what it must, and only that.

usage: mac_job_test.py SOURCE_DIR"""
import os
import subprocess
import sys
import tempfile

import yaml  # Debian's python3-yaml

root = sys.argv[1]
checker = os.path.join(root, "tests/support/check_portable.py")
failures = 0


def check(description, ok, detail=""):
    global failures
    print(f"{'ok  ' if ok else 'FAIL'} {description}" + (f"\n     {detail}" if not ok and detail else ""))
    failures += not ok


workflow = yaml.safe_load(open(os.path.join(root, ".github/workflows/ci.yml"), encoding="utf-8"))
# YAML 1.1 reads the key `on` as True.
triggers = workflow.get("on", workflow.get(True))
check("the workflow runs on every push and pull request",
      isinstance(triggers, dict) and "push" in triggers and "pull_request" in triggers, repr(triggers))
job = workflow["jobs"].get("mac-stories")
check("it has the Mac stories job, on macos-15", job is not None and job.get("runs-on") == "macos-15")
steps = job["steps"] if job else []
runs = [s.get("run", "") for s in steps]


def first(text):
    return next((i for i, r in enumerate(runs) if text in r), None)


grant, trusted, stories = first("scripts/ci/grant-accessibility"), first("check_permission"), \
    first("run-stories --desktop mac")
check("it grants, then checks the permission, then plays the stories",
      None not in (grant, trusted, stories) and grant < trusted < stories, f"{grant} {trusted} {stories}")
check("  a product that is not trusted fails the job, with the rows found",
      trusted is not None and "exit 1" in runs[trusted] and "--report" in runs[trusted])
upload = [s for s in steps if str(s.get("uses", "")).startswith("actions/upload-artifact@")]
check("the artifacts are kept also when a story fails",
      len(upload) == 1 and upload[0].get("if") == "always()", repr(upload))
majors = {s["uses"] for s in steps if "uses" in s}
check("the actions are majors that run on Node 24",
      {"actions/checkout@v7", "actions/upload-artifact@v7"} <= majors, repr(majors))

result = subprocess.run([sys.executable, checker, "--workflow", os.path.join(root, ".github/workflows/ci.yml"),
                         "--job", "mac-stories", "--root", root], capture_output=True, text=True)
check("every script the job runs keeps to bash 3.2 and BSD tools", result.returncode == 0, result.stdout)
check("  the runner, its Mac adapter and the grant among them",
      all(p in result.stdout for p in ("tests/stories/run-stories", "tests/stories/lib/desktop-mac.sh",
                                        "scripts/ci/grant-accessibility", "tests/support/portable.sh")),
      result.stdout)

# The checker on lines that must not pass on a Mac, and on lines that must.
refused = [
    'declare -A seen', 'local -n ref=$1', 'mapfile -t lines < f', 'echo "${name,,}"', 'echo "${x^^}"',
    'cmd &>> log', 'a |& b', 'wait -n', 'if [[ -v name ]]; then :; fi', 'echo ${list[-1]}',
    'timeout 5 make', 'x=$(timeout 3 cat)', 'readlink -f "$0"', 'stat -c %a f', "sed -i 's/a/b/' f",
    'sed -r s/a/b/', 'date +%s%N', 'date -d yesterday', 'grep -P "\\d" f', 'xargs -r rm', 'tac f',
    'n=$(nproc)', 'sha256sum f', 'find . -printf "%p"', 'cp --parents a b', 'base64 -w 0 f',
]
allowed = [
    'stat -c %a "$1" 2>/dev/null || stat -f %Lp "$1"', "sed -i '' 's/a/b/' f", 'shasum -a 256 f',
    '# timeout is GNU: with_timeout instead', 'echo "${#list[@]}"', 'with_timeout 5 make',
    'sed -E s/a/b/', 'grep -E "a|b" f', "python3 - <<'PY'\nimport os; os.stat\ntimeout = 3\nPY",
    'case $x in a) ;; esac', 'echo ${x:-default}', 'echo "${x//a/b}"', 'git log -- file',
]
with tempfile.TemporaryDirectory() as work:
    def verdict(line):
        path = os.path.join(work, "script.sh")
        with open(path, "w") as f:
            f.write("#!/bin/bash\n" + line + "\n")
        return subprocess.run([sys.executable, checker, path], capture_output=True, text=True)
    missed = [line for line in refused if verdict(line).returncode == 0]
    check("the checker refuses bash 4 and GNU-only lines", not missed, f"passed: {missed}")
    wrong = {line: verdict(line).stdout.strip() for line in allowed}
    wrong = {k: v for k, v in wrong.items() if v}
    check("  and passes their portable forms, comments and here-documents", not wrong, repr(wrong))
    check("  and a script bash cannot parse", verdict("if then fi").returncode == 1)
sys.exit(1 if failures else 0)
