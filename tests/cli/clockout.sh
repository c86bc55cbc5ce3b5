#!/usr/bin/env bash
# "pendrel clockout" on a copy of the demo site: list shows the open
# presence and changes nothing; "at" books it up to the clock-out time
# through the clocking writer and lists it in the day's AutoOut file;
# "after" discards a presence older than yesterday without hours; bad input
# is a usage error; beside a running server at/after are refused.
set -u
pendrel="$1"
work=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill -TERM "$server" 2>/dev/null; rm -rf "$work"' EXIT
. "$(dirname "$0")/checks.sh"
has() { grep -Eq "$1" "$2"; }
clockout() { "$pendrel" clockout --home "$work/site" "$@"; }

# The demo's clock files leave 1008 clocked in since Monday 02/03/2026 10:15.
# The demo's own clock-out (it would book 1008 and 1012's forgotten
# clock-out in the run, to the template's end) is switched off, and 1012's
# IN left out, so that 1008's presence is the one the command finds.
export PENDREL_TEST_NOW="10/03/2026 07:00:00"
demo_site() {
  "$pendrel" init --demo "$1" >/dev/null
  sed -i -e "s/^ClockMidnight=.*/ClockMidnight=0/" -e "s/^signoutexpected=.*/signoutexpected=0/" "$1/Quintel.ini"
  sed -i '/0830011012/d' "$1/clocks/maindoor.dat"
  "$pendrel" run --home "$1" --headless --once >/dev/null 2>&1
}
demo_site "$work/site"
# A second site for "after" (a site's INI files name its own folders).
demo_site "$work/copy"

clockout list >"$work/list" 2>&1
check "list shows the open presence and when it would be clocked out" \
  has '^1008 +EMP2 +02/03/2026 10:15 +10/03/2026 01:00$' "$work/list"
clockout list >"$work/list2" 2>&1
check "list changes nothing" cmp -s "$work/list" "$work/list2"

# "At" 23:00 on the day of the IN: booked 10:15-23:00 as "Automatic Clock Out".
PENDREL_TEST_NOW="02/03/2026 23:30:00" clockout at 23:00 >"$work/at" 2>"$work/at.err"; rc=$?
check "at clocks the presence out" sh -c "test $rc -eq 0 && grep -Eq '^1008 +EMP2 +02/03/2026 10:15 +02/03/2026 23:00 +clocked out$' '$work/at'"
check "at logs the run" sh -c "grep -q 'Auto Signout Started.02/03/2026 23:30:00' '$work/at.err' && grep -q 'Signout for 1008 at 020320262300' '$work/at.err'"
check "the AutoOut file lists the clock-out" \
  sh -c "printf '0203202623001008\r\n' | cmp -s - '$work/site/shared/timedata/02032026/CSCLOCK/AutoOut.dat0'"
"$pendrel" hours --home "$work/site" --staff 1008 --date 02/03/2026 >"$work/hours" 2>&1
check "the hours are booked up to the clock-out" has '^1008 .* event +02/03/2026 +10:15 +23:00 +765 +Automatic Clock Out' "$work/hours"
check "the access record carries clock -1" has '^1008 .* clocking +02/03/2026 +23:00 .*clock -1$' "$work/hours"
clockout list >"$work/list" 2>&1
check "nobody is left clocked in" has '^0 open presence' "$work/list"

# "After" on the second site, a week later: the presence is discarded without hours.
PENDREL_TEST_NOW="10/03/2026 07:30:00" "$pendrel" clockout --home "$work/copy" after 12 >"$work/after" 2>"$work/after.err"; rc=$?
check "after discards a presence older than yesterday" \
  sh -c "test $rc -eq 0 && grep -q 'discarded' '$work/after' && grep -q 'Old clock out for 1008 Event was discarded' '$work/after.err'"
"$pendrel" hours --home "$work/copy" --staff 1008 --date 02/03/2026 >"$work/hours" 2>&1
check "the discarded presence books no hours" sh -c "! grep -q 'Automatic Clock Out' '$work/hours'"

clockout at 25:00 >/dev/null 2>"$work/err"; rc=$?
check "a time that does not exist is a usage error" sh -c "test $rc -eq 2 && grep -q '\"25:00\" is not a time' '$work/err'"
clockout after none >/dev/null 2>&1; rc=$?
check "hours that are no number are a usage error" test "$rc" -eq 2
clockout >/dev/null 2>&1; rc=$?
check "a missing action is a usage error" test "$rc" -eq 2

# Beside a running server the clock-out is the server's.
"$pendrel" run --home "$work/site" --headless >"$work/run.out" 2>&1 &
server=$!
for _ in $(seq 1 100); do grep -q "Message log" "$work/run.out" && break; sleep 0.1; done
check "the server is running" kill -0 "$server"
clockout at 23:00 >/dev/null 2>"$work/err"; rc=$?
check "at beside a running server is refused" sh -c "test $rc -eq 1 && grep -q 'a Pendrel server that runs the automatic clock-out' '$work/err'"
clockout list >/dev/null 2>&1; rc=$?
check "list still works beside the server" test "$rc" -eq 0
"$pendrel" fixday --home "$work/copy" --staff 1002 --date 09/03/2026 >/dev/null 2>"$work/err"; rc=$?
check "fixday beside a running server on another site runs" test "$rc" -eq 0
"$pendrel" fixday --home "$work/site" --staff 1002 --date 09/03/2026 >/dev/null 2>"$work/err"; rc=$?
check "fixday beside its own site's server is refused" test "$rc" -eq 1
"$pendrel" absences --home "$work/site" >/dev/null 2>"$work/err"; rc=$?
check "absences beside a running server is refused" sh -c "test $rc -eq 1 && grep -q 'a Pendrel server that books absences itself' '$work/err'"
kill -TERM "$server"; wait "$server" 2>/dev/null; server=

# pendrel fixday: 1002's Monday (08:00-12:30, 13:00-16:30 clocked) becomes the template's day:
# 09:00-12:30 work, the unpaid lunch, 13:00-17:00 work.
"$pendrel" hours --home "$work/copy" --date 09/03/2026 --staff 1002 >"$work/fixed" 2>&1
check "the fixed day holds the template's events" sh -c "grep -Eq '^1002 .*event +09/03/2026 +09:00 +12:30 +210 ' '$work/fixed' && grep -Eq '^1002 .*event +09/03/2026 +12:30 +13:00 +30 +Lunch.*unpaid' '$work/fixed' && grep -Eq '^1002 .*event +09/03/2026 +13:00 +17:00 +240 ' '$work/fixed' && ! grep -Eq '^1002 .*event +09/03/2026 +08:00 ' '$work/fixed'"
"$pendrel" fixday --home "$work/copy" --staff 9999 --date 09/03/2026 >/dev/null 2>"$work/err"; rc=$?
check "fixday of an unknown staff number is an error" sh -c "test $rc -eq 1 && grep -q '9999' '$work/err'"
"$pendrel" fixday --home "$work/copy" --staff 1002 --date 32/03/2026 >/dev/null 2>&1; rc=$?
check "fixday with a bad date is a usage error" test "$rc" -eq 2


# pendrel absences: 1002's holiday from Tuesday 13:00 to Thursday 00:00 books
# Tuesday afternoon and Wednesday; a staff number without a link database
# keeps its request.
echo "insert into HolUpd (STAFFNO, IKEY, DSTART, DEND, APAID, AHOLIDAY, AREASON, AEVENT, LSTRETCH)
      values ('1002', 1, '2026-03-10 13:00:00', '2026-03-12 00:00:00', 'TRUE', 'TRUE', 'Holiday', 'Annual Leave', 'FALSE');
      insert into HolUpd (STAFFNO, IKEY, DSTART, DEND, APAID, AHOLIDAY, AREASON, AEVENT, LSTRETCH)
      values ('9999', 2, '2026-03-10 00:00:00', '2026-03-11 00:00:00', 'TRUE', 'TRUE', 'Holiday', 'Annual Leave', 'FALSE');
      commit;" | isql-fb -q -user SYSDBA "$work/copy/data/global/database.fdb" >/dev/null
"$pendrel" absences --home "$work/copy" >"$work/abs" 2>"$work/abs.err"; rc=$?
check "absences books the request and keeps the one without a link database" \
  sh -c "test $rc -eq 1 && grep -Eq '^1002 +EMP1 +10/03/2026 13:00 .*booked 2 day' '$work/abs' && grep -Eq '^9999 .*kept: no link database' '$work/abs' && grep -q 'Unable to find link database for employee number 9999' '$work/abs.err'"
"$pendrel" hours --home "$work/copy" --date 10/03/2026 --staff 1002 >"$work/abs.hours" 2>&1
check "the holiday hours are Tuesday afternoon's" sh -c "grep -Eq '^1002 .*event +10/03/2026 +13:00 +17:00 +240 +Annual Leave' '$work/abs.hours' && ! grep -Eq '^1002 .*event +10/03/2026 +09:00 .*Annual Leave' '$work/abs.hours'"
"$pendrel" absences --home "$work/copy" >"$work/abs2" 2>&1
check "a second run books nothing again" sh -c "! grep -q '^1002 ' '$work/abs2' && grep -q '^9999 ' '$work/abs2'"

exit $((failures > 0))
