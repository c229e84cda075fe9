#!/usr/bin/env bash
# The logic of the scripts that make the Mac download, wherever the tests run:
# - scripts/check-app-bundle over small bundles of fake Mach-O files (a header and the load
#   commands it reads: the minimum macOS and the libraries named), read with macOS's otool on a
#   Mac and LLVM's on Linux;
# - scripts/check-compile-lines over compile databases that do and do not name Homebrew's
#   include folders;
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

# ---- Fake Mach-O files: little-endian arm64 or x86_64 slices, as the linker writes them, with
# only the load commands the checks read, alone or joined into a universal file.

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
u32be() {  # u32be VALUE...: each as four big-endian bytes (a universal file's header)
  local v
  for v in "$@"; do
    printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(((v >> 24) & 255)) $(((v >> 16) & 255)) \
      $(((v >> 8) & 255)) $((v & 255)))"
  done
}
cpu_type() {  # the CPU type and subtype of an architecture
  case "$1" in
    arm64) echo "0x0100000c 0" ;;
    x86_64) echo "0x01000007 3" ;;
  esac
}

# slice FILE KIND MINIMUM [LIBRARY...]: one architecture's file (ARCH, arm64 unless set). KIND
# is execute or dylib (whose first LIBRARY is its own install name); MINIMUM a version such as
# 14.0 (LC_BUILD_VERSION), min:10.13 (the older LC_VERSION_MIN_MACOSX) or none.
slice() {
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
  { u32 0xfeedfacf $(cpu_type "${ARCH:-arm64}") "$filetype" "$count" "$size" 0 0; cat "$commands"; } > "$file"
  rm "$commands"
}

# fat FILE SLICE...: the slices joined into one universal file, each at a 4 KiB boundary, as lipo
# lays them out. The slices go.
fat() {
  local file=$1 offset=4096 part size arch
  shift
  {
    u32be 0xcafebabe $#
    for part in "$@"; do
      size=$(wc -c < "$part" | tr -d ' ')
      u32be $(cpu_type "$(cat "$part.arch")") "$offset" "$size" 12
      offset=$(((offset + size + 4095) / 4096 * 4096))
    done
  } > "$file.fat"
  for part in "$@"; do
    size=$(wc -c < "$file.fat" | tr -d ' ')
    zeros $(((size + 4095) / 4096 * 4096 - size)) >> "$file.fat"
    cat "$part" >> "$file.fat"
    rm "$part" "$part.arch"
  done
  mv "$file.fat" "$file"
}

# macho FILE KIND MINIMUM [LIBRARY...]: a universal file of arm64 and x86_64 slices alike (as
# the download's are), or one of ARCHS ("arm64", "x86_64=15.0 arm64": a slice's own minimum
# after =) when set.
macho() {
  local file=$1 kind=$2 minimum=$3 arch slices="" n=0
  shift 3
  for arch in ${ARCHS:-arm64 x86_64}; do
    n=$((n + 1))
    case "$arch" in
      *=*) ARCH=${arch%%=*} slice "$file.$n" "$kind" "${arch#*=}" "$@"; arch=${arch%%=*} ;;
      *) ARCH=$arch slice "$file.$n" "$kind" "$minimum" "$@" ;;
    esac
    echo "$arch" > "$file.$n.arch"
    slices="$slices $file.$n"
  done
  if [ "$n" -eq 1 ]; then
    mv "$file.1" "$file"
    rm "$file.1.arch"
  else
    fat "$file" $slices
  fi
}

# app NAME [MINIMUM]: an application bundle whose Info.plist gives LSMinimumSystemVersion
# MINIMUM (none when omitted), with an executable that needs macOS 14.0 and one library of its
# own that needs 13.0, universal unless ARCHS says otherwise.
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
check "  and its architectures and minimum system are named" contains "$output" \
  "built for: arm64 x86_64; runs on macOS 14.0 and later"
run_check --runs-on 14.0 "$good/"
check "  it runs on macOS 14.0 as asked" [ "$status" -eq 0 ]

# A library copied from a newer system: the app would not start on the system it names.
newer=$(app Newer 14.0)
macho "$newer/Contents/Frameworks/libicuuc.78.dylib" dylib 14.4 @executable_path/../Frameworks/libicuuc.78.dylib
run_check "$newer"
check "a library that needs a newer macOS than the Info.plist fails the check" [ "$status" -eq 1 ]
check "  naming the library, each architecture and both systems" contains "$output" \
  "FAIL Contents/Frameworks/libicuuc.78.dylib (x86_64) needs macOS 14.4, newer than the app's LSMinimumSystemVersion 14.0"
check "  and only it" [ "$(printf '%s\n' "$output" | grep '^FAIL' | grep -vc 'libicuuc.78.dylib (arm64\|libicuuc.78.dylib (x86_64')" -eq 0 ]

# Universal, and one architecture needs more than the other: a Mac of that one would refuse it.
split=$(app Split 13.0)
ARCHS="arm64=13.0 x86_64=14.0" macho "$split/Contents/MacOS/Example" execute - /usr/lib/libSystem.B.dylib
run_check "$split"
check "an architecture that needs a newer macOS than the Info.plist fails, the other does not" \
  [ "$status $(printf '%s\n' "$output" | grep '^FAIL' | tr '\n' '|')" = \
    "1 FAIL Contents/MacOS/Example (x86_64) needs macOS 14.0, newer than the app's LSMinimumSystemVersion 13.0|" ]

# Thin: an Intel Mac (or Apple silicon) cannot run it at all.
thin=$(ARCHS=arm64 app Thin 14.0)
run_check "$thin"
check "a thin bundle is refused, for each file" \
  [ "$status $(printf '%s\n' "$output" | grep -c '^FAIL .* holds no x86_64 code (only arm64 )$')" = "1 2" ]
check "  and says what it is built for" contains "$output" "built for: arm64;"
mixed=$(app Mixed 14.0)
ARCHS=x86_64 macho "$mixed/Contents/Frameworks/libfmt.12.dylib" dylib 13.0 @executable_path/../Frameworks/libfmt.12.dylib
run_check "$mixed"
check "a thin library in a universal app is refused" contains "$output" \
  "FAIL Contents/Frameworks/libfmt.12.dylib holds no arm64 code (only x86_64 )"
run_check --architectures arm64 "$thin"
check "  a thin bundle passes where only its architecture is asked for" [ "$status" -eq 0 ]
run_check --architectures arm64,x86_64 "$thin"
check "  and not where both are" [ "$status" -eq 1 ]
run_check --architectures ppc "$thin"
check "  an architecture a Mac does not run is no choice" [ "$status" -eq 2 ]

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
  "FAIL Contents/Frameworks/libnone.dylib (arm64) records no minimum macOS (no LC_BUILD_VERSION)"

homebrew=$(app Homebrew 14.0)
macho "$homebrew/Contents/Frameworks/libspdlog.1.17.dylib" dylib 14.0 \
  @executable_path/../Frameworks/libspdlog.1.17.dylib /opt/homebrew/opt/fmt/lib/libfmt.12.dylib /Users/me/lib/libz.dylib
run_check "$homebrew"
check "a library that names one of Homebrew's fails" contains "$output" \
  "FAIL Contents/Frameworks/libspdlog.1.17.dylib (x86_64) names Homebrew's /opt/homebrew/opt/fmt/lib/libfmt.12.dylib"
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

# ---- scripts/check-compile-lines, over compile databases as CMake writes them

# database DIR COMMAND...: DIR/compile_commands.json with one entry a command.
database() {
  local dir=$1 n=0 command
  shift
  mkdir -p "$dir"
  {
    echo "["
    for command in "$@"; do
      n=$((n + 1))
      [ "$n" -eq 1 ] || echo ","
      printf '{\n  "directory": "/Users/me/korvane/build",\n  "command": "%s -o s%s.o -c /Users/me/korvane/src/s%s.cpp",\n  "file": "/Users/me/korvane/src/s%s.cpp",\n  "output": "s%s.o"\n}' \
        "$command" "$n" "$n" "$n" "$n"
    done
    echo "]"
  } > "$dir/compile_commands.json"
}
run_lines() {
  status=0
  output=$("$root/scripts/check-compile-lines" "$@" 2>&1) || status=$?
}

database "$work/own" "/usr/bin/c++ -I/Users/me/korvane/src -isystem /Users/me/korvane-mac-libraries/include -arch arm64 -arch x86_64" \
  "/usr/bin/c++ -isystem /Users/me/korvane-mac-libraries/include/wx-3.2 -I/usr/localize/include -DPATH=/opt/homebrew"
run_lines "$work/own"
check "compile lines with the libraries' own headers only pass" [ "$status" -eq 0 ]
check "  counting them" contains "$output" "2 compile commands name none of Homebrew's folders"

database "$work/brewed" "/usr/bin/c++ -I/Users/me/korvane/src -isystem /Users/me/libs/include -isystem /opt/homebrew/include" \
  "/usr/bin/c++ -isystem /opt/homebrew/include -I/opt/homebrew/Cellar/fmt/12.2.0/include -F/usr/local/Frameworks" \
  '/usr/bin/c++ -iquote \"/usr/local/opt/my lib/include\" -isystem/home/linuxbrew/.linuxbrew/include'
run_lines "$work/brewed"
check "a compile line that names one of Homebrew's include folders fails" [ "$status" -eq 1 ]
check "  naming the folder and the first source that uses it, once" \
  [ "$(printf '%s\n' "$output" | grep -c "^FAIL a compile line names Homebrew's /opt/homebrew/include (/Users/me/korvane/src/s1.cpp)$")" -eq 1 ]
check "  and every other one, whatever the option's form" [ "$(printf '%s\n' "$output" | sed -n 's/^FAIL a compile line names Homebrew.s //p' | tr '\n' '|')" = \
  "/opt/homebrew/include (/Users/me/korvane/src/s1.cpp)|/opt/homebrew/Cellar/fmt/12.2.0/include (/Users/me/korvane/src/s2.cpp)|/usr/local/Frameworks (/Users/me/korvane/src/s2.cpp)|/usr/local/opt/my lib/include (/Users/me/korvane/src/s3.cpp)|/home/linuxbrew/.linuxbrew/include (/Users/me/korvane/src/s3.cpp)|" ]
run_lines "$work/none"
check "a build without a compile database is refused" [ "$status" -eq 2 ]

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
