#!/usr/bin/env bash
# pendrel view on the demo site after one run: the clock-file backups, the
# controller-login and automatic clock-out copies and the Honour copies of
# the day are read back; 1001's repeated 08:58 line shows twice; the
# corrections change the list shown and nothing on disk; bad values are
# refused naming them.
set -u
pendrel="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/checks.sh"
has() { grep -Eq "$1" "$2"; }
count() { grep -Ec "$1" "$2"; }

# The site is made on Tuesday 10/03/2026; the clock files hold Monday 09/03,
# and view's default period is yesterday, Monday.
export PENDREL_TEST_NOW="10/03/2026 07:00:00"
"$pendrel" init --demo "$work/site" >/dev/null
"$pendrel" run --home "$work/site" --headless --once >"$work/run" 2>&1
# Everything but the databases, which an attachment touches, and the run's logs.
files() { (cd "$work/site" && find . -type f ! -name '*.fdb' ! -path './logs/*' -exec md5sum {} + | sort); }
files >"$work/before"

"$pendrel" view --home "$work/site" >"$work/all" 2>"$work/all.err"; rc=$?
check "view exits 0" test "$rc" -eq 0
check "1001's 08:58 shows twice (the line was in the clock file twice)" \
  test "$(count '^1001 +Margaret Doyle +09/03/2026 08:58 +FALSE' "$work/all")" -eq 2
check "1001's 17:31 from the same backup" has '^1001 +Margaret Doyle +09/03/2026 17:31 +FALSE' "$work/all"
check "the Night Gate's backup is read in its Network layout" has '^1006 +Patrick Murphy +09/03/2026 22:00 +FALSE' "$work/all"
check "the night shift's 06:10 lies after the period" sh -c "! grep -q '10/03/2026 06:10' '$work/all'"
check "employees of the other database are not shown" sh -c "! grep -Eq '^1007 ' '$work/all'"
check "the line with month 13 is named on Messages" has 'maindoor.dat[0-9]+ line [0-9]+: .*09/13/2026' "$work/all"
check "the pages are shown" sh -c "grep -q '^Clockings (' '$work/all' && grep -q '^Events (' '$work/all' && grep -q '^Messages (' '$work/all'"

"$pendrel" view --home "$work/site" --database emp2 >"$work/emp2" 2>&1
check "the card C1007 is translated to 1007" has '^1007 +Siobhan Ryan +09/03/2026 09:00 +FALSE' "$work/emp2"
check "1012's automatic clock-out list is read" has '^1012 +Brendan Quinn +09/03/2026 17:00 +FALSE' "$work/emp2"
"$pendrel" view --home "$work/site" --database EMP2 --no-auto-out >"$work/noauto" 2>&1
check "--no-auto-out leaves it out" sh -c "! grep -q '^1012 .*17:00' '$work/noauto' && grep -q '^1012 .*08:30' '$work/noauto'"

"$pendrel" view --home "$work/site" --staff 1001 --remove-doubles >"$work/doubles" 2>&1
check "--remove-doubles keeps one 08:58" test "$(count '^1001 .*09/03/2026 08:58' "$work/doubles")" -eq 1
"$pendrel" view --home "$work/site" --staff 1001 --delete "1001 09/03/2026 08:58" --add "1001 09/03/2026 12:00" \
  --csv >"$work/edits" 2>&1
check "--delete takes one 08:58 off" test "$(grep -c '^Clockings,1001,Margaret Doyle,09/03/2026 08:58,FALSE,$' "$work/edits")" -eq 1
check "--add adds a manual clocking, in order" sh -c "grep -A1 '09/03/2026 08:58' '$work/edits' | grep -q '^Clockings,1001,Margaret Doyle,09/03/2026 12:00,TRUE,$'"
check "--csv starts with each page's header" grep -q '^Clockings,Staff No,Name,Clocking Time,Manual Entry,Area$' "$work/edits"

"$pendrel" view --home "$work/site" --honour >"$work/honour" 2>&1
check "--honour: Aisling Byrne's logon and logoff" sh -c "grep -Eq '^1003 +Aisling Byrne +09/03/2026 09:05 +Reception +abyrne +YES' '$work/honour' && grep -Eq '^1003 +Aisling Byrne +09/03/2026 16:45 +Reception +abyrne +NO' '$work/honour'"
check "--honour: the unknown logon is on Messages" has 'Logon: visitor does not have a corresponding staffno at 090320261000' "$work/honour"
"$pendrel" view --home "$work/site" --honour --database EMP2 >"$work/honour2" 2>&1
check "--honour: Ciara Nolan's training" has '^1011 +Ciara Nolan +09/03/2026 10:00 +09/03/2026 12:00 +09/03/2026 00:00 +Training' "$work/honour2"

files >"$work/after"
check "view writes nothing" diff "$work/before" "$work/after"

refused() { # description, expected text, then the arguments
  local what="$1" text="$2"; shift 2
  "$pendrel" view --home "$work/site" "$@" >/dev/null 2>"$work/err"; local rc=$?
  check "$what exits 2" test "$rc" -eq 2
  check "$what is named" grep -q -- "$text" "$work/err"
}
refused "an impossible --from" '--from "31/02/2026 08:00"' --from "31/02/2026 08:00"
refused "a --to before --from" 'End Time cannot be set Greater than the Start Time' --from "09/03/2026 12:00" --to "09/03/2026 08:00"
refused "a --to after now" 'End Time cannot be set Greater than the Current Time' --to "10/03/2026 08:00"
refused "an unknown --database" '--database "NOPE"' --database NOPE
refused "an unknown --staff" '--staff 4242' --staff 4242
refused "an unknown --group" '--group "Nights": the database EMP1 has no such group' --group Nights
refused "--staff with --group" '--staff and --group cannot be used together' --staff 1001 --group Nights
refused "a --delete without a time" '--delete "1001"' --delete 1001
"$pendrel" view --home "$work/site" --delete "1001 09/03/2026 09:30" >/dev/null 2>"$work/err"; rc=$?
check "deleting a clocking that is not there fails" sh -c "test $rc -eq 1 && grep -q 'no such clocking' '$work/err'"
"$pendrel" view --help >"$work/help"
check "--help names every option" sh -c "for o in from to database staff group honour no-auto-out delete add remove-doubles min-gap csv; do grep -q -- \"--\$o\" '$work/help' || exit 1; done"

if [ "$failures" -ne 0 ]; then echo "$failures check(s) failed"; exit 1; fi
