# Sourced by scripts/check-app-bundle and by the installation of the app (self_contained.cmake):
# what the Mach-O files of an application bundle say of themselves, and the bundle's Info.plist.
# On a Mac through its own otool, lipo and PlistBuddy; elsewhere through LLVM's otool and lipo
# (Debian's llvm) and the XML form of the plist, so that the checks run in the Linux tests too.
# bash 3.2 and BSD tools.

# macho_tool NAME: the command for otool or lipo: the system's, else LLVM's, the newest first.
macho_tool() {
  local name=$1 found="" candidate
  for candidate in "$name" "llvm-$name"; do
    if command -v "$candidate" >/dev/null 2>&1; then
      echo "$candidate"
      return 0
    fi
  done
  for candidate in /usr/lib/llvm-*/bin/llvm-"$name"; do
    [ -x "$candidate" ] && found=$candidate
  done
  [ -n "$found" ] || return 1
  echo "$found"
}

# is_macho FILE: whether the file is a Mach-O executable, library or universal binary.
is_macho() {
  case "$(file -b "$1")" in *Mach-O*) return 0 ;; esac
  return 1
}

# is_version TEXT: whether the text is a version as macOS writes them: 14, 14.0, 10.13.6.
is_version() {
  case "$1" in
    ''|.*|*.|*..*|*[!0-9.]*) return 1 ;;
  esac
  return 0
}

# version_newer A B: whether version A is newer than version B (14.4 > 14.0 > 13.6.1).
version_newer() {
  local a=$1 b=$2 part_a part_b
  while [ -n "$a" ] || [ -n "$b" ]; do
    part_a=${a%%.*}
    part_b=${b%%.*}
    [ "${part_a:-0}" -gt "${part_b:-0}" ] && return 0
    [ "${part_a:-0}" -lt "${part_b:-0}" ] && return 1
    case "$a" in *.*) a=${a#*.} ;; *) a="" ;; esac
    case "$b" in *.*) b=${b#*.} ;; *) b="" ;; esac
  done
  return 1
}

# macho_architectures FILE: the architectures a Mach-O file (or a static library) holds, on one
# line: "arm64 x86_64" for a universal one.
macho_architectures() {
  local lipo
  lipo=$(macho_tool lipo) || { echo "macho_architectures: no lipo (on Linux: apt-get install llvm)" >&2; return 2; }
  "$lipo" -archs "$1" | sed 's/ *$//'
}

# macho_read ARCH -l|-L FILE: the load commands (-l) or the libraries named (-L) of one
# architecture of the file, as otool prints them. A universal file's slice is taken out with
# lipo -thin and read on its own: otool's -arch is not to be relied on (LLVM's reads this
# machine's own slice whatever it names). A thin file is read whole.
macho_read() {
  local arch=$1 what=$2 file=$3 otool lipo slice status=0
  otool=$(macho_tool otool) || { echo "macho_read: no otool (on Linux: apt-get install llvm)" >&2; return 2; }
  lipo=$(macho_tool lipo) || { echo "macho_read: no lipo (on Linux: apt-get install llvm)" >&2; return 2; }
  case "$(macho_architectures "$file")" in
    *" "*) ;;
    *) "$otool" "$what" "$file"; return ;;
  esac
  slice=$(mktemp "${TMPDIR:-/tmp}/korvane-slice.XXXXXX")
  "$lipo" "$file" -thin "$arch" -output "$slice" || status=$?
  [ "$status" -ne 0 ] || "$otool" "$what" "$slice" || status=$?
  rm -f "$slice"
  return "$status"
}

# macho_minimum FILE [ARCH]: the oldest macOS the file runs on: the newest of the minimums its
# architectures (or the one named) record (LC_BUILD_VERSION's minos; LC_VERSION_MIN_MACOSX from
# older linkers). Prints nothing when the file records none.
macho_minimum() {
  local newest="" version arch architectures
  architectures=${2:-$(macho_architectures "$1")} || return 2
  for arch in $architectures; do
    while IFS= read -r version; do
      if [ -z "$newest" ] || version_newer "$version" "$newest"; then
        newest=$version
      fi
    done < <(macho_read "$arch" -l "$1" | awk '
      $1 == "cmd" { command = $2; next }
      command == "LC_BUILD_VERSION" && $1 == "minos" { print $2 }
      command == "LC_VERSION_MIN_MACOSX" && $1 == "version" { print $2 }')
  done
  echo "$newest"
}

# bundle_minimum APP: the newest of the minimums of the Mach-O files in the bundle.
bundle_minimum() {
  local file minimum newest=""
  while IFS= read -r -d '' file; do
    is_macho "$file" || continue
    minimum=$(macho_minimum "$file")
    if [ -n "$minimum" ] && { [ -z "$newest" ] || version_newer "$minimum" "$newest"; }; then
      newest=$minimum
    fi
  done < <(find "$1" -type f -print0)
  echo "$newest"
}

# plist_string PLIST KEY: a top-level string of a property list, or nothing. PlistBuddy reads
# every form of plist (and says on standard output when a key is missing); without it (on
# Linux) the XML form is read.
plist_string() {
  local plist=$1 key=$2 value
  if [ -x /usr/libexec/PlistBuddy ]; then
    value=$(/usr/libexec/PlistBuddy -c "Print :$key" "$plist" 2>/dev/null) || value=""
    echo "$value"
    return 0
  fi
  tr -d '\n\r' < "$plist" |
    sed -n "s|.*<key>$key</key>[[:space:]]*<string>\([^<]*\)</string>.*|\1|p"
}
