#!/usr/bin/env bash
# The logic of the scripts that make the Mac download, wherever the tests run:
# - scripts/check-app-bundle over small bundles of fake Mach-O files (a header and the load
#   commands it reads: the minimum macOS and the libraries named), read with macOS's otool on a
#   Mac and LLVM's on Linux;
# - the bounded retry of hdiutil when it answers "Resource busy".
#
#   packaging_scripts_test.sh SOURCE_DIR
set -euo pipefail
root=$1
source "$root/tests/support/portable.sh"
work=$(private_work_dir)
trap 'rm -rf "$work"' EXIT

failures=0
check() {  # check DESCRIPTION CONDITION...
  local description=$1
  shift
  if "$@"; then
    echo "ok   $description"
  else
    echo "FAIL $description"
    failures=$((failures + 1))
  fi
}
contains() { case "$1" in *"$2"*) return 0 ;; esac; return 1; }
lacks() { ! contains "$1" "$2"; }

# ---- Fake Mach-O files: little-endian arm64, as the linker writes them, with only the load
# commands the checks read.

u32() {  # u32 VALUE...: each as four little-endian bytes
  local v
  for v in "$@"; do
    printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $((v & 255)) $(((v >> 8) & 255)) \
      $(((v >> 16) & 255)) $(((v >> 24) & 255)))"
  done
}
encoded_version() {  # 14.4 -> 0x000e0400
  local IFS=.
  set -- $1
  echo $((($1 << 16) | (${2:-0} << 8) | ${3:-0}))
}
zeros() { dd if=/dev/zero bs=1 count="$1" 2>/dev/null; }

# macho FILE KIND MINIMUM [LIBRARY...]: KIND is execute or dylib (whose first LIBRARY is its own
# install name); MINIMUM a version such as 14.0 (LC_BUILD_VERSION), min:10.13 (the older
# LC_VERSION_MIN_MACOSX) or none.
macho() {
  local file=$1 kind=$2 minimum=$3 commands=$1.commands count=0 size=0 library command padded
  shift 3
  : > "$commands"
  case "$minimum" in
    none) ;;
    min:*)
      u32 0x24 16 "$(encoded_version "${minimum#min:}")" "$(encoded_version "${minimum#min:}")" >> "$commands"
      count=$((count + 1)); size=$((size + 16)) ;;
    *)
      u32 0x32 24 1 "$(encoded_version "$minimum")" "$(encoded_version "$minimum")" 0 >> "$commands"
      count=$((count + 1)); size=$((size + 24)) ;;
  esac
  command=0x0c  # LC_LOAD_DYLIB
  [ "$kind" = dylib ] && command=0x0d  # LC_ID_DYLIB first
  for library in "$@"; do
    padded=$(((${#library} + 8) / 8 * 8))
    { u32 "$command" $((24 + padded)) 24 2 0x10000 0x10000; printf '%s' "$library"; zeros $((padded - ${#library})); } >> "$commands"
    count=$((count + 1)); size=$((size + 24 + padded))
    command=0x0c
  done
  local filetype=2
  [ "$kind" = dylib ] && filetype=6
  { u32 0xfeedfacf 0x0100000c 0 "$filetype" "$count" "$size" 0 0; cat "$commands"; } > "$file"
  rm "$commands"
}

# app NAME [MINIMUM]: an application bundle whose Info.plist gives LSMinimumSystemVersion
# MINIMUM (none when omitted), with an executable that needs macOS 14.0 and one library of its
# own that needs 13.0.
app() {
  local app=$work/$1.app
  rm -rf "$app"
  mkdir -p "$app/Contents/MacOS" "$app/Contents/Frameworks" "$app/Contents/Resources"
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<plist version="1.0">'
    echo '<dict>'
    printf '\t<key>CFBundleExecutable</key>\n\t<string>Example</string>\n'
    [ -z "${2:-}" ] || printf '\t<key>LSMinimumSystemVersion</key>\n\t<string>%s</string>\n' "$2"
    echo '</dict>'
    echo '</plist>'
  } > "$app/Contents/Info.plist"
  macho "$app/Contents/MacOS/Example" execute 14.0 \
    /System/Library/Frameworks/Cocoa.framework/Versions/A/Cocoa /usr/lib/libc++.1.dylib \
    @executable_path/../Frameworks/libfmt.12.dylib
  macho "$app/Contents/Frameworks/libfmt.12.dylib" dylib 13.0 \
    @executable_path/../Frameworks/libfmt.12.dylib /usr/lib/libSystem.B.dylib
  echo "Not a binary" > "$app/Contents/Resources/notes.txt"
  echo "$app"
}

# run_check ARGS...: scripts/check-app-bundle, its output in $output and its status in $status.
run_check() {
  status=0
  output=$("$root/scripts/check-app-bundle" --skip-signature "$@" 2>&1) || status=$?
}

# ---- scripts/check-app-bundle

good=$(app Good 14.0)
run_check "$good"
check "a bundle that needs no more than its Info.plist says passes" [ "$status" -eq 0 ]
check "  its two Mach-O files are checked, the text file is not" contains "$output" "2 Mach-O files checked"
check "  and its minimum system is named" contains "$output" "runs on macOS 14.0 and later"
run_check --runs-on 14.0 "$good/"
check "  it runs on macOS 14.0 as asked" [ "$status" -eq 0 ]

# A library copied from a newer system: the app would not start on the system it names.
newer=$(app Newer 14.0)
macho "$newer/Contents/Frameworks/libicuuc.78.dylib" dylib 14.4 @executable_path/../Frameworks/libicuuc.78.dylib
run_check "$newer"
check "a library that needs a newer macOS than the Info.plist fails the check" [ "$status" -eq 1 ]
check "  naming the library and both systems" contains "$output" \
  "FAIL Contents/Frameworks/libicuuc.78.dylib needs macOS 14.4, newer than the app's LSMinimumSystemVersion 14.0"
check "  and only it" [ "$(printf '%s\n' "$output" | grep -c '^FAIL')" -eq 1 ]

raised=$(app Raised 14.4)
macho "$raised/Contents/Frameworks/libicuuc.78.dylib" dylib 14.4 @executable_path/../Frameworks/libicuuc.78.dylib
run_check "$raised"
check "an Info.plist that names the newest library's system passes" [ "$status" -eq 0 ]
run_check --runs-on 14.0 "$raised"
check "  but not when the app must run on an older one" [ "$status" -eq 1 ]
check "  which it says" contains "$output" "FAIL the app needs macOS 14.4 (LSMinimumSystemVersion), and must run on macOS 14.0"
run_check --runs-on 15 "$raised"
check "  a newer system than the minimum is fine" [ "$status" -eq 0 ]

older=$(app Older 14.0)
macho "$older/Contents/Frameworks/libpng16.16.dylib" dylib min:10.13 @executable_path/../Frameworks/libpng16.16.dylib
macho "$older/Contents/Frameworks/libnone.dylib" dylib none @executable_path/../Frameworks/libnone.dylib
run_check "$older"
check "an older linker's LC_VERSION_MIN_MACOSX counts as a minimum" lacks "$output" libpng16
check "a Mach-O file that records no minimum fails" contains "$output" \
  "FAIL Contents/Frameworks/libnone.dylib records no minimum macOS (no LC_BUILD_VERSION)"

homebrew=$(app Homebrew 14.0)
macho "$homebrew/Contents/Frameworks/libspdlog.1.17.dylib" dylib 14.0 \
  @executable_path/../Frameworks/libspdlog.1.17.dylib /opt/homebrew/opt/fmt/lib/libfmt.12.dylib /Users/me/lib/libz.dylib
run_check "$homebrew"
check "a library that names one of Homebrew's fails" contains "$output" \
  "FAIL Contents/Frameworks/libspdlog.1.17.dylib names Homebrew's /opt/homebrew/opt/fmt/lib/libfmt.12.dylib"
check "  and one elsewhere on the machine that built it" contains "$output" \
  "names /Users/me/lib/libz.dylib, outside the bundle and the system"

unnamed=$(app Unnamed)
run_check "$unnamed"
check "an Info.plist without LSMinimumSystemVersion fails" contains "$output" \
  'FAIL Info.plist gives no LSMinimumSystemVersion ("")'

run_check --runs-on fourteen "$good"
check "--runs-on takes a version only" [ "$status" -eq 2 ]
run_check "$work/Missing.app"
check "a folder that is not a bundle is refused" [ "$status" -eq 2 ]
if ! command -v codesign >/dev/null 2>&1; then
  status=0
  "$root/scripts/check-app-bundle" "$good" >/dev/null 2>&1 || status=$?
  check "without codesign the signature is never passed over in silence" [ "$status" -eq 2 ]
fi

# ---- retry_when_busy, on a stand-in for hdiutil that answers from a script, with no real waits.

source "$root/scripts/lib/busy.sh"
sleep() { echo "$1" >> "$work/slept"; }
fake_hdiutil() {
  echo "$*" >> "$work/calls"
  case "$(sed -n "$(wc -l < "$work/calls" | tr -d ' ')p" "$work/outcomes")" in
    busy) echo "hdiutil: create failed - Resource busy" >&2; return 1 ;;
    full) echo "hdiutil: create failed - No space left on device" >&2; return 1 ;;
    ok) echo "created: $work/Givora-Korvane-1.0.dmg" ;;
  esac
}
retry() {  # retry OUTCOME...: retry_when_busy 4 over those answers
  printf '%s\n' "$@" > "$work/outcomes"
  : > "$work/calls"
  : > "$work/slept"
  status=0
  output=$(retry_when_busy 4 fake_hdiutil create x.dmg 2>&1) || status=$?
  calls=$(wc -l < "$work/calls" | tr -d ' ')
  slept=$(tr '\n' ' ' < "$work/slept")
}

retry busy busy ok
check "busy twice, then made: run three times, after waits of 5 and 10 seconds" \
  [ "$status $calls $slept" = "0 3 5 10 " ]
check "  the same command each time" [ "$(sort -u "$work/calls")" = "create x.dmg" ]
check "  and its output is shown" contains "$output" "created: $work/Givora-Korvane-1.0.dmg"
retry full
check "any other failure ends it at once" [ "$status $calls $slept" = "1 1 " ]
check "  with the command's message" contains "$output" "No space left on device"
retry busy full
check "  also after a busy run" [ "$status $calls $slept" = "1 2 5 " ]
retry busy busy busy busy ok
check "busy every time: given up after four runs" [ "$status $calls $slept" = "1 4 5 10 15 " ]
check "  saying so" contains "$output" "fake_hdiutil: still busy after 4 attempts"

[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
echo "all passed"
