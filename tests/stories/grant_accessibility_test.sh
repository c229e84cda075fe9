#!/usr/bin/env bash
# scripts/ci/grant-accessibility against permission databases made here with sqlite3: the
# access table of older systems (13 columns), of macOS 14 and 15 (17), and one whose columns come
# in another order with one more; a table missing, or with a required column the script cannot
# fill; paths with spaces and quotes; a second run; a denied row before.
#   grant_accessibility_test.sh SOURCE_DIR
set -u
root=$1
source "$root/tests/support/portable.sh"
grant="$root/scripts/ci/grant-accessibility"
work=$(private_work_dir) || exit 1
trap 'rm -rf "$work"' EXIT

failures=0
check() {  # check DESCRIPTION COMMAND...
  local description=$1
  shift
  if "$@"; then echo "ok   $description"; else echo "FAIL $description"; failures=$((failures + 1)); fi
}
contains() { case "$1" in *"$2"*) return 0 ;; esac; return 1; }
same() { [ "$1" = "$2" ] || { echo "     got:      $1"; echo "     expected: $2"; return 1; }; }

# The columns as the systems declare them.
old_columns="service TEXT NOT NULL, client TEXT NOT NULL, client_type INTEGER NOT NULL,
  auth_value INTEGER NOT NULL, auth_reason INTEGER NOT NULL, auth_version INTEGER NOT NULL,
  csreq BLOB, policy_id INTEGER, indirect_object_identifier_type INTEGER,
  indirect_object_identifier TEXT NOT NULL DEFAULT 'UNUSED', indirect_object_code_identity BLOB,
  flags INTEGER, last_modified INTEGER NOT NULL DEFAULT (CAST(strftime('%s','now') AS INTEGER))"
new_columns="pid INTEGER, pid_version INTEGER, boot_uuid TEXT NOT NULL DEFAULT 'UNUSED',
  last_reminded INTEGER NOT NULL DEFAULT (CAST(strftime('%s','now') AS INTEGER))"
key="PRIMARY KEY (service, client, client_type, indirect_object_identifier)"
# database NAME COLUMNS: a database whose access table has those columns, and the runner image's
# own grant for bash in it.
database() {
  local db="$work/$1.db"
  sqlite3 "$db" "CREATE TABLE admin (key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL);
    CREATE TABLE access ($2, $key);
    INSERT INTO access (service, client, client_type, auth_value, auth_reason, auth_version, last_modified)
      VALUES ('kTCCServiceAccessibility', '/bin/bash', 1, 2, 0, 1, 1583997993);"
  echo "$db"
}
run() {  # run ARGS...: the script, its output in $output and its status in $status
  status=0
  output=$("$grant" "$@" 2>&1) || status=$?
}

# The programs: an executable, and a bundle whose name has a space, in a folder with a quote.
mkdir -p "$work/it's here/Givora Korvane.app/Contents/MacOS"
printf '#!/bin/sh\n' > "$work/korvane"
printf '#!/bin/sh\n' > "$work/it's here/Givora Korvane.app/Contents/MacOS/Givora Korvane"
chmod +x "$work/korvane" "$work/it's here/Givora Korvane.app/Contents/MacOS/Givora Korvane"
cat > "$work/it's here/Givora Korvane.app/Contents/Info.plist" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>CFBundleExecutable</key>
	<string>Givora Korvane</string>
	<key>CFBundleIdentifier</key>
	<string>app.givora.korvane</string>
</dict>
</plist>
EOF
app="$work/it's here/Givora Korvane.app"
clients="$work/korvane|$app|$app/Contents/MacOS/Givora Korvane"

for schema in 13 17 reordered; do
  case "$schema" in
    13) db=$(database old "$old_columns") ;;
    17) db=$(database new "$old_columns, $new_columns") ;;
    # What a newer system may do: the same columns in another order, and one more that may stay empty.
    reordered) db=$(database reordered "last_reminded INTEGER NOT NULL DEFAULT 0, boot_uuid TEXT NOT NULL DEFAULT 'UNUSED',
      reminder_count INTEGER, $old_columns, pid INTEGER, pid_version INTEGER") ;;
  esac
  run --db "$db" "$work/korvane" "$app"
  check "$schema columns: granted" [ "$status" = 0 ]
  rows=$(sqlite3 "$db" "SELECT service || '|' || client || '|' || client_type || '|' || auth_value || '|' ||
      auth_reason || '|' || auth_version || '|' || quote(csreq) || '|' || quote(policy_id) || '|' ||
      indirect_object_identifier || '|' || flags
    FROM access WHERE client <> '/bin/bash' ORDER BY client, service;")
  want=""
  IFS='|' read -r one two three <<EOF
$clients
EOF
  for client in "$one" "$two" "$three"; do
    for service in kTCCServiceAccessibility kTCCServicePostEvent; do
      want="$want$service|$client|1|2|0|1|NULL|NULL|UNUSED|0
"
    done
  done
  want=$(printf '%s' "$want" | sort)
  check "  Accessibility and PostEvent for the executable, the bundle and its executable, by name" \
    same "$(printf '%s\n' "$rows" | sort)" "$want"
  check "  the image's own grant is untouched" \
    same "$(sqlite3 "$db" "SELECT auth_value, last_modified FROM access WHERE client = '/bin/bash';")" "2|1583997993"
  if [ "$schema" != 13 ]; then
    check "  the columns of macOS 14 and 15: no pid, no boot, reminded when granted" \
      same "$(sqlite3 "$db" "SELECT DISTINCT quote(pid) || quote(pid_version) || boot_uuid || (last_reminded = last_modified)
        FROM access WHERE client <> '/bin/bash';")" "NULLNULLUNUSED1"
  fi
  before=$(sqlite3 "$db" .dump)
  run --db "$db" "$work/korvane" "$app"
  check "  a second run changes nothing" same "$(sqlite3 "$db" .dump)" "$before"
  check "  and says so" contains "$output" "already granted: kTCCServicePostEvent for $app"
done

# A signed bundle is also granted by its identifier, with its designated requirement compiled,
# and every client Apple events to System Events, known by its identifier and requirement
# (stand-ins for macOS's codesign and csreq; an ad hoc signature's requirement is implicit, shown
# as a comment; an unsigned bundle has no requirement to give).
mkdir -p "$work/bin" "$work/System Events.app/Contents"
printf '<plist><dict>\n<key>CFBundleIdentifier</key>\n<string>com.apple.systemevents</string>\n</dict></plist>\n' \
  > "$work/System Events.app/Contents/Info.plist"
cat > "$work/bin/codesign" <<'EOF'
#!/bin/sh
echo "Executable=$3" >&2
case "$3" in
  *"System Events.app") echo 'designated => identifier "com.apple.systemevents" and anchor apple' >&2 ;;
  *) [ -n "${UNSIGNED:-}" ] || echo '# designated => cdhash H"8f2a1c0d"' >&2 ;;
esac
EOF
cat > "$work/bin/csreq" <<'EOF'
#!/bin/sh
case "$(cat)" in
  'cdhash H"8f2a1c0d"') printf '\372\336\014\000\217\052' > "$3" ;;
  'identifier "com.apple.systemevents" and anchor apple') printf '\372\336\014\000\001\002' > "$3" ;;
  *) exit 1 ;;
esac
EOF
chmod +x "$work/bin/codesign" "$work/bin/csreq"
db=$(database signed "$old_columns, $new_columns")
PATH="$work/bin:$PATH" run --db "$db" --system-events "$work/System Events.app" "$work/korvane" "$app"
check "a signed bundle: granted by its identifier too, with its code requirement" same \
  "$(sqlite3 "$db" "SELECT service || ' ' || client_type || ' ' || hex(csreq) FROM access WHERE client = 'app.givora.korvane' AND service <> 'kTCCServiceAppleEvents' ORDER BY service;")" \
  "kTCCServiceAccessibility 0 FADE0C008F2A
kTCCServicePostEvent 0 FADE0C008F2A"
check "  Apple events to System Events for each client, the receiver by its requirement" same \
  "$(sqlite3 "$db" "SELECT client_type || ' ' || indirect_object_identifier_type || ' ' || indirect_object_identifier || ' ' ||
      hex(indirect_object_code_identity) || ' ' || auth_value FROM access WHERE service = 'kTCCServiceAppleEvents' ORDER BY client;")" \
  "1 0 com.apple.systemevents FADE0C000102 2
1 0 com.apple.systemevents FADE0C000102 2
1 0 com.apple.systemevents FADE0C000102 2
0 0 com.apple.systemevents FADE0C000102 2"
before=$(sqlite3 "$db" .dump)
PATH="$work/bin:$PATH" run --db "$db" --system-events "$work/System Events.app" "$work/korvane" "$app"
check "  a second run changes nothing" same "$(sqlite3 "$db" .dump)" "$before"
db=$(database unsigned "$old_columns, $new_columns")
UNSIGNED=1 PATH="$work/bin:$PATH" run --db "$db" --system-events "$work/missing.app" "$app"
check "an unsigned bundle: by its paths only, and it says why" same \
  "$status $(sqlite3 "$db" "SELECT count(*) FROM access WHERE client_type = 0;") $(contains "$output" "not granted by its bundle identifier" && echo said)" "0 0 said"
check "no System Events to be found: no Apple events granted, and it says so" same \
  "$(sqlite3 "$db" "SELECT count(*) FROM access WHERE service = 'kTCCServiceAppleEvents';") $(contains "$output" "no Automation grant" && echo said)" "0 said"

db=$(database denied "$old_columns, $new_columns")
sqlite3 "$db" "INSERT INTO access (service, client, client_type, auth_value, auth_reason, auth_version)
  VALUES ('kTCCServiceAccessibility', '$work/korvane', 1, 0, 2, 1);"
run --db "$db" "$work/korvane"
check "a denied grant becomes allowed, in one row" same \
  "$(sqlite3 "$db" "SELECT auth_value, auth_reason FROM access WHERE client = '$work/korvane' AND service = 'kTCCServiceAccessibility';")" "2|0"

run --report --db "$db" "$work/korvane"
check "--report lists the table's columns and the rows for the paths" [ "$status" = 0 ]
check "  the columns, with their types" contains "$output" "  boot_uuid TEXT NOT NULL"
check "  every column of a row, the code requirement too" contains "$output" "csreq_hex = "
check "  and a path without a row" contains "$(run --report --db "$db" "$app"; echo "$output")" "Rows for $app:
  none"

# Refusals, each loudly and with what was found.
empty="$work/empty.db"
sqlite3 "$empty" "CREATE TABLE admin (key TEXT);"
run --db "$empty" "$work/korvane"
check "a database without the access table is refused" [ "$status" = 1 ]
check "  saying so" contains "$output" "has no access table"
strange="$work/strange.db"
sqlite3 "$strange" "CREATE TABLE access ($old_columns, $new_columns, grant_scope INTEGER NOT NULL, $key);"
run --db "$strange" "$work/korvane"
check "a required column the script cannot fill is refused" [ "$status" = 1 ]
check "  naming it and the table's columns" contains "$output" "requires columns this script does not know (grant_scope)"
check "  and nothing is written" same "$(sqlite3 "$strange" "SELECT count(*) FROM access;")" 0
run --db "$work/missing.db" "$work/korvane"
check "a database that is not there is refused" [ "$status" = 1 ]
run --db "$db" "$work/nothing-here"
check "a path that is not there is refused" [ "$status" = 1 ]
mkdir -p "$work/Empty.app"
run --db "$db" "$work/Empty.app"
check "a folder that is no bundle is refused" [ "$status" = 1 ]
[ "$failures" = 0 ]
