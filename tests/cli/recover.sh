#!/usr/bin/env bash
# pendrel recover on the demo site after one run: an unpaired clocking stops
# the recovery with nothing changed; a recovery of 1001's repeated line,
# run twice, gives the same events, day and week; 1006's night shift with
# its end given gives the same rows on both days; beside a running server a
# client's lock leaves its employee untouched and named, and the server
# recalculates the others' days.
set -u
pendrel="$1"
work=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill -KILL "$server" 2>/dev/null; rm -rf "$work"' EXIT
. "$(dirname "$0")/checks.sh"
has() { grep -Eq "$1" "$2"; }

# The clock files hold Monday 09/03/2026; recover's default period is yesterday.
export PENDREL_TEST_NOW="10/03/2026 07:00:00"
site="$work/site"
"$pendrel" init --demo "$site" >/dev/null
"$pendrel" run --home "$site" --headless --once >"$work/run" 2>&1
hours() { # the hours rows of one employee and day, without the site's action items
  "$pendrel" hours --home "$site" --staff "$1" --date "$2" --csv 2>/dev/null | grep -v 'action item'
}
same_hours() { hours "$1" "$2" | cmp -s - "$3"; }
sql() { echo "$2" | isql-fb -q -user SYSDBA "$site/data/employees/$1/database.fdb" 2>&1; }
hours 1001 09/03/2026 >"$work/1001.before"
check "1001's day is 513 minutes" grep -q '^1001,.*,day,09/03/2026,.*,513,' "$work/1001.before"

"$pendrel" recover --home "$site" --staff 1001 >"$work/unpaired" 2>&1; rc=$?
check "an unpaired clocking without --end: exit 1" test "$rc" -eq 1
check "with the pair question's text" \
  has 'Cannot find a Pair Event for 1001 Margaret Doyle on 09/03/2026 17:31\. Do you wish to Continue\?' "$work/unpaired"
check "and nothing changed" same_hours 1001 09/03/2026 "$work/1001.before"
check "no update file is written" test ! -e "$site/shared/timedata/manualUp"

"$pendrel" recover --home "$site" --staff 1001 --remove-doubles >"$work/viewer" 2>&1; rc=$?
check "without --apply: the Event Viewer, exit 0" test "$rc" -eq 0
check "one event to create, 08:58 to 17:31" has '^1001 +09/03/2026 08:58 +09/03/2026 17:31' "$work/viewer"
check "the two old events, ticked, with their keys" \
  test "$(grep -Ec '^1001 +[0-9]+ +09/03/2026 (08:58|16:28):00 .* Yes$' "$work/viewer")" -eq 2
check "and still nothing changed" same_hours 1001 09/03/2026 "$work/1001.before"

for pass in 1 2; do
  "$pendrel" recover --home "$site" --staff 1001 --remove-doubles --apply >"$work/apply$pass" 2>&1; rc=$?
  check "recovery $pass of 1001: exit 0" test "$rc" -eq 0
  check "recovery $pass: 1001 done, two old events deleted, one written" has '^1001 +done +2 +1 ' "$work/apply$pass"
  check "recovery $pass: the days are recalculated" has '^Recalculated [0-9]+ of [0-9]+ queued day\(s\); 0 wait' "$work/apply$pass"
  check "recovery $pass: the same events, day row and week (513)" \
    same_hours 1001 09/03/2026 "$work/1001.before"
done
check "the update files are named and hold the event's two lines" \
  sh -c "grep -q 'update10032026.dat' '$work/apply1' && grep -q 'Update010032026.dat' '$work/apply2' &&
         printf '0903202608581001AAA\r\n0903202617311001AAA\r\n' | cmp -s - '$site/shared/timedata/manualUp/update10032026.dat' ||
         printf '0903202608581001AAA\n0903202617311001AAA\n' | cmp -s - '$site/shared/timedata/manualUp/update10032026.dat'"

"$pendrel" lists --home "$site" history >"$work/history" 2>&1
check "the History list the day's save writes holds the recovery's rows" \
  sh -c "grep -Eq '^1001 +08:58 09/03/2026 +16:28 09/03/2026 +Old event deleted by recover' '$work/history' &&
         test \$(grep -Ec '^1001 +08:58 09/03/2026 +17:31 09/03/2026 +Event recovered' '$work/history') -eq 2"

# The night shift: 22:00 on Monday to 06:10 on Tuesday, outside the period.
for day in 09 10; do hours 1006 $day/03/2026 >"$work/1006.$day"; done
"$pendrel" recover --home "$site" --staff 1006 --end "1006 09/03/2026 22:00=10/03/2026 06:10" --apply \
  >"$work/night" 2>&1; rc=$?
check "the night shift with its end: exit 0" test "$rc" -eq 0
check "its three old pieces deleted, one event written" has '^1006 +done +3 +1 ' "$work/night"
for day in 09 10; do
  check "the rows of $day/03 are as before" same_hours 1006 $day/03/2026 "$work/1006.$day"
done

bad() { # expected-text, arguments...
  local text="$1"; shift
  "$pendrel" recover --home "$site" "$@" >"$work/bad" 2>&1; local rc=$?
  check "recover $*: exit 2" test "$rc" -eq 2
  check "recover $*: names the value" grep -qF -- "$text" "$work/bad"
}
bad '--end "1006 22:00"' --staff 1006 --end "1006 22:00"
bad 'not an unpaired clocking on the list: 1001 09/03/2026 08:00' --staff 1001 --remove-doubles --apply \
  --end "1001 09/03/2026 08:00=09/03/2026 17:00"
check "a wrong --end changes nothing" same_hours 1001 09/03/2026 "$work/1001.before"
bad '--keep "x"' --staff 1001 --keep x
bad '--keep 5 and --drop 5' --staff 1001 --keep 5 --drop 5
bad 'no old event listed has the key 999999' --staff 1001 --remove-doubles --keep 999999
bad '--from "32/03/2026 00:00"' --from "32/03/2026 00:00"

# Beside a running server, a client holds 1002's week.
"$pendrel" run --home "$site" --headless >"$work/server.out" 2>&1 &
server=$!
for _ in $(seq 1 100); do grep -q "Message log" "$work/server.out" && break; sleep 0.1; done
sql emp1 "insert into TLock (ALockID, ALockRecord, ALockUser) values ('frmEmpWork', '1002', 'PAYROLL'); commit;" >/dev/null
hours 1002 09/03/2026 >"$work/1002.before"
"$pendrel" recover --home "$site" --staff 1002 --add "1002 09/03/2026 12:00" --add "1002 09/03/2026 12:30" --apply \
  >"$work/locked" 2>&1; rc=$?
check "a client's lock: exit 1" test "$rc" -eq 1
check "the locked employee is named" has '^1002 +locked, untouched .*PAYROLL' "$work/locked"
check "and untouched" same_hours 1002 09/03/2026 "$work/1002.before"
"$pendrel" recover --home "$site" --staff 1001 --remove-doubles --apply >"$work/beside" 2>&1; rc=$?
check "beside the server another employee is recovered" test "$rc" -eq 0
check "and its days are left to the server" has 'running server recalculates the queued days' "$work/beside"
check "they wait in the server's inbox" test -s "$site/SynchInbox.txt"
kill -TERM "$server"; wait "$server"; server=
"$pendrel" synch --home "$site" run >"$work/synch" 2>&1
check "a synch run after the server stopped takes the inbox's days" test ! -s "$site/SynchInbox.txt"
check "1001's day is still 513 minutes" same_hours 1001 09/03/2026 "$work/1001.before"
if [ "$failures" -ne 0 ]; then echo "$failures check(s) failed"; exit 1; fi
