#!/usr/bin/env python3
"""Checks shell scripts that run on a Mac: macOS ships bash 3.2 and BSD tools, so nothing of
bash 4 or later and no GNU-only tool or option may be in them.

usage: check_portable.py [--workflow FILE --job NAME [--root DIR]] [SCRIPT...]

With --workflow, checks every `run:` block of the job and every script of the repository they
name, and the scripts those name or source in turn (a `desktop-$desktop.sh` of a runner is the
Mac one). Each script is parsed with `bash -n` and scanned line by line, comments and here-
documents (data, or another language) left out. Prints one line per problem, FILE:LINE: what;
exits 1 when there is one."""
import os
import re
import subprocess
import sys
import tempfile

# (pattern, what it is): bash 4 and later.
BASH4 = [
    (r"\b(declare|typeset|local)\s+-[a-zA-Z]*A", "associative arrays (bash 4)"),
    (r"\b(declare|typeset|local)\s+-[a-zA-Z]*n\b", "name references (bash 4.3)"),
    (r"\b(declare|typeset)\s+-[a-zA-Z]*g", "declare -g (bash 4.2)"),
    (r"\b(mapfile|readarray)\b", "mapfile/readarray (bash 4)"),
    (r"\$\{[#!]?\w+(\[[^]]*\])?(,,?|\^\^?)[^}]*\}", "case conversion ${x,,} ${x^^} (bash 4)"),
    (r"\$\{\w+(\[[^]]*\])?@[QEPAaUuLK]\}", "${x@Q} transformations (bash 4.4)"),
    (r"&>>", "&>> (bash 4)"),
    (r"\|&", "|& (bash 4)"),
    (r"\bcoproc\b", "coproc (bash 4)"),
    (r"\bshopt\s+-s\s+(globstar|lastpipe|autocd|checkjobs|direxpand)\b", "a shopt option of bash 4"),
    (r"\bwait\s+-[a-z]*n\b", "wait -n (bash 4.3)"),
    (r"\[\[\s+-v\s", "[[ -v ]] (bash 4.2)"),
    (r"\$\{\w+\[-\d+\]\}", "negative array index (bash 4.3)"),
    (r"\$EPOCH(SECONDS|REALTIME)\b", "$EPOCHSECONDS/$EPOCHREALTIME (bash 5)"),
    (r";;&|;&\s*$", "case fall-through ;& ;;& (bash 4)"),
    (r"\bread\s+(-\w+\s+)*-[a-zA-Z]*i\b", "read -i (bash 4)"),
]
# GNU-only tools and options, with what macOS offers instead.
GNU = [
    (r"(^|[;&|({`]\s*|\bthen\s+|\bdo\s+|\$\(\s*)timeout\s", "timeout (not on macOS: with_timeout in tests/support/portable.sh)"),
    (r"\breadlink\s+-[a-zA-Z]*[fem]", "readlink -f (GNU: cd DIR && pwd -P)"),
    (r"\bstat\s+(-\w+\s+)*(-c|--format|--printf)\b", "stat -c (GNU: stat -f on BSD, file_mode in portable.sh)"),
    (r"\bsed\s+(-\w+\s+)*-i\s*['\"]?[-s/{]", "sed -i without a suffix argument (BSD sed needs -i '')"),
    (r"\bsed\s+(-\w+\s+)*-r\b", "sed -r (BSD sed: -E)"),
    (r"\bdate\s+.*\+[^ ]*%N", "date %N (BSD date has no nanoseconds)"),
    (r"\bdate\s+(-\w+\s+)*(-d|--date)\b", "date -d (BSD date: -j -f)"),
    (r"\bgrep\s+(-\w+\s+)*-[a-zA-Z]*P", "grep -P (BSD grep has no Perl regexps)"),
    (r"\bxargs\s+(-\w+\s+)*-[a-zA-Z]*r\b", "xargs -r (GNU)"),
    (r"\bfind\b.*\s-printf\b", "find -printf (GNU)"),
    (r"(^|[;&|(]\s*|\$\(\s*)(tac|nproc|numfmt|sha256sum|sha1sum|md5sum)\b", "a GNU coreutils program macOS lacks"),
    (r"\bbase64\s+(-\w+\s+)*-w\b", "base64 -w (GNU)"),
    (r"\bhead\s+-[cn]\s*-\d", "head with a negative count (GNU)"),
    (r"\bdu\s+(-\w+\s+)*-[a-zA-Z]*b\b", "du -b (GNU)"),
    (r"\b(cp|mv|rm|ls|mkdir|mktemp|sort|cut|head|tail|grep|sed|date|stat|touch|wc|uniq|tr)\s+(\S+\s+)*--(?!\s|$)[a-z]", "a long option of a tool (GNU; BSD tools take short ones)"),
]
RULES = [(re.compile(p), what, False) for p, what in BASH4] + \
    [(re.compile(p), what, True) for p, what in GNU]
HEREDOC = re.compile(r"<<-?\s*(['\"]?)(\w+)\1")


def code_lines(text):
    """(number, line) of the shell code: no comments, no here-documents' bodies."""
    end = None
    for number, line in enumerate(text.splitlines(), 1):
        if end is not None:
            if line.strip() == end:
                end = None
            continue
        stripped = line.lstrip()
        if stripped.startswith("#"):
            continue
        line = re.sub(r"(^|\s)#.*$", "", line)
        found = HEREDOC.search(line)
        if found:
            end = found.group(2)
        yield number, line


def scan(name, text):
    problems = []
    for number, line in code_lines(text):
        for rule, what, tool in RULES:
            found = rule.search(line)
            # A GNU form tried first, with the BSD one after `||`, runs on both.
            if found and not (tool and "||" in line[found.end():]):
                problems.append(f"{name}:{number}: {what}: {line.strip()}")
    return problems


def syntax(name, path):
    result = subprocess.run(["bash", "-n", path], capture_output=True, text=True)
    return [f"{name}: bash -n: {line}" for line in result.stderr.splitlines()] if result.returncode else []


def check_file(path, root):
    name = os.path.relpath(path, root) if root else path
    text = open(path, encoding="utf-8").read()
    return syntax(name, path) + scan(name, text)


def named_scripts(text, here, root, desktop="mac"):
    """The repository's scripts a script or a run block names or sources (in its code, not in
    its comments)."""
    text = "\n".join(line for _, line in code_lines(text))
    text = re.sub(r"desktop-\$\{?\w+\}?\.sh", f"desktop-{desktop}.sh", text)
    found = set()
    for word in re.findall(r"(?:scripts|tests|tools)/[\w./-]+|\blib/[\w.-]+\.sh\b", text):
        for base in (root, here):
            path = os.path.normpath(os.path.join(base, word))
            if os.path.isfile(path) and is_shell(path):
                found.add(path)
                break
    return found


def is_shell(path):
    if path.endswith(".sh"):
        return True
    try:
        first = open(path, encoding="utf-8").readline()
    except (UnicodeDecodeError, OSError):
        return False
    return first.startswith("#!") and "bash" in first or first.rstrip() == "#!/bin/sh"


def workflow_scripts(workflow, job, root):
    import yaml  # Debian's python3-yaml
    data = yaml.safe_load(open(workflow, encoding="utf-8"))
    steps = data["jobs"][job]["steps"]
    blocks = [(f"{os.path.basename(workflow)}:{job}:{s.get('name', i)}", s["run"])
              for i, s in enumerate(steps) if "run" in s]
    files, todo = set(), set()
    for _, block in blocks:
        todo |= named_scripts(block, root, root)
    while todo:
        path = todo.pop()
        if path in files:
            continue
        files.add(path)
        todo |= named_scripts(open(path, encoding="utf-8").read(), os.path.dirname(path), root) - files
    return blocks, sorted(files)


def main(argv):
    workflow = job = None
    root = os.getcwd()
    scripts = []
    i = 0
    while i < len(argv):
        if argv[i] in ("--workflow", "--job", "--root"):
            value = argv[i + 1]
            if argv[i] == "--workflow":
                workflow = value
            elif argv[i] == "--job":
                job = value
            else:
                root = value
            i += 2
        else:
            scripts.append(argv[i])
            i += 1
    problems = []
    if workflow:
        blocks, files = workflow_scripts(workflow, job, root)
        for name, block in blocks:
            with tempfile.NamedTemporaryFile("w", suffix=".sh", delete=False) as f:
                f.write(block)
            try:
                problems += syntax(name, f.name) + scan(name, block)
            finally:
                os.unlink(f.name)
        scripts += files
        print(f"{len(blocks)} run blocks and {len(files)} scripts of the job {job}:")
        for path in files:
            print(f"  {os.path.relpath(path, root)}")
    for path in scripts:
        problems += check_file(path, root if workflow else None)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
