# Sourced by the scripts that make and check the disk image. bash 3.2.

# retry_when_busy ATTEMPTS COMMAND...: runs the command; while it fails saying "Resource busy"
# (hdiutil does now and then, when something on the machine still holds the image or its
# folder), waits 5, 10, 15... seconds and runs it again, at most ATTEMPTS times in all. Any other
# failure ends it at once. Prints the command's output (both streams) and answers its status.
retry_when_busy() {
  local attempts=$1 attempt=1 output status
  shift
  while :; do
    status=0
    output=$("$@" 2>&1) || status=$?
    [ -z "$output" ] || printf '%s\n' "$output"
    if [ "$status" -eq 0 ]; then
      return 0
    fi
    case "$output" in
      *"Resource busy"*) ;;
      *) return "$status" ;;
    esac
    if [ "$attempt" -ge "$attempts" ]; then
      echo "$1: still busy after $attempts attempts" >&2
      return "$status"
    fi
    echo "$1: busy; trying again in $((attempt * 5)) seconds ($((attempt + 1)) of $attempts)" >&2
    sleep $((attempt * 5))
    attempt=$((attempt + 1))
  done
}
