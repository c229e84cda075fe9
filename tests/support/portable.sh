# Sourced by the test scripts that run on a Mac as well as on Linux: what GNU tools would give,
# and the waits the scripts share, written with bash 3.2 and what macOS ships.

# private_work_dir: a fresh private directory for the test, by its canonical path. macOS keeps
# /tmp and /var under /private, and the application reports the paths it resolved. Under /tmp,
# not $TMPDIR, whose long path on a Mac leaves too little room for Unix socket paths (104 bytes).
private_work_dir() {
  local dir
  dir=$(mktemp -d /tmp/korvane-test.XXXXXX) || return 1
  (cd "$dir" && pwd -P)
}

# with_timeout SECONDS COMMAND...: runs the command (standard input included) and ends it with
# SIGTERM when it outlasts SECONDS; answers its exit status (143 when it was ended).
with_timeout() {
  local seconds=$1
  shift
  "$@" <&0 &
  local command_pid=$!
  (
    sleeper=""
    trap '[ -z "$sleeper" ] || kill "$sleeper" 2>/dev/null; exit 0' TERM
    sleep "$seconds" &
    sleeper=$!
    wait "$sleeper"
    kill -TERM "$command_pid" 2>/dev/null
  ) >/dev/null 2>&1 &
  local watchdog_pid=$!
  wait "$command_pid"
  local status=$?
  kill -TERM "$watchdog_pid" 2>/dev/null
  wait "$watchdog_pid" 2>/dev/null
  return "$status"
}

# file_mode PATH: the permission bits in octal, "600".
file_mode() {
  stat -c %a "$1" 2>/dev/null || stat -f %Lp "$1"
}

# sized_file PATH BYTES: a file of that size (holding zeros, sparse where the file system can).
sized_file() {
  dd if=/dev/null of="$1" bs=1 seek="$2" 2>/dev/null
}

# wait_for SECONDS COMMAND...: until the command succeeds; fails after SECONDS.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

# now: the time in seconds since the epoch, with its fraction (macOS's date has no %N).
now() { python3 -c 'import time; print(time.time())'; }
# seconds_since T: the seconds since T, with one decimal.
seconds_since() { python3 -c 'import sys, time; print("%.1f" % (time.time() - float(sys.argv[1])))' "$1"; }
# at_most A B: A <= B, both decimal numbers.
at_most() { python3 -c 'import sys; sys.exit(0 if float(sys.argv[1]) <= float(sys.argv[2]) else 1)' "$1" "$2"; }
