#!/usr/bin/env bash
# Lunch breaks on the demo site after one run: 1001 clocked 08:58-17:31 with
# no break, so the report shows Taken 0 against the template's 30; the fix
# cuts 12:43-13:13 (the middle of her first event, 08:58-16:28) and the day
# is recalculated to 483 minutes; a second fix writes nothing. A bad date and
# an unknown database are named; a short lunch is lengthened, and a locked
# employee's day is named and left alone.
set -u
pendrel="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/checks.sh"
has() { grep -Eq "$1" "$2"; }

export PENDREL_TEST_NOW="10/03/2026 07:00:00"
"$pendrel" init --demo "$work/site" >/dev/null
"$pendrel" run --home "$work/site" --headless --once >/dev/null 2>&1

"$pendrel" align --home "$work/site" >"$work/report" 2>&1; rc=$?
check "the report exits 0" test "$rc" -eq 0
check "without dates: yesterday" has 'row\(s\), 09/03/2026 to 09/03/2026\.' "$work/report"
check "1001 took no break against 30 expected" \
  has '^1001 +Margaret +Doyle +09/03/2026 +09/03/2026 +37\.5 hour week +0 +30$' "$work/report"
check "1002's clocked lunch gap counts as 30" has '^1002 .* 30 +30$' "$work/report"
"$pendrel" align --home "$work/site" --csv --staff 1001 >"$work/csv" 2>&1
check "the CSV has its header and one row" sh -c "head -1 '$work/csv' | grep -q '^Emp. No.,Forename,Surname,Week,Date,Template,Taken ,Expected$' && test \$(wc -l <'$work/csv') -eq 2"

"$pendrel" align --home "$work/site" --staff 1001 --fix >"$work/fix" 2>&1; rc=$?
check "the fix exits 0" test "$rc" -eq 0
check "the fix gets and adds 1001's day" sh -c "grep -q '^Getting 1001 09/03/2026$' '$work/fix' && grep -q '^Adding 1001 09/03/2026$' '$work/fix'"
"$pendrel" hours --home "$work/site" --date 09/03/2026 --staff 1001 >"$work/day" 2>&1
check "the morning ends at 12:43" has '^1001 .*event +09/03/2026 +08:58 +12:43 +225 ' "$work/day"
check "the afternoon starts at 13:13" has '^1001 .*event +09/03/2026 +13:13 ' "$work/day"
check "the day is 483 minutes" has '^1001 .*day +09/03/2026 +08:58 +17:31 +483 ' "$work/day"

"$pendrel" align --home "$work/site" --staff 1001 >"$work/report2" 2>&1
check "the report now shows 30 taken" has '^1001 .* 30 +30$' "$work/report2"
"$pendrel" align --home "$work/site" --staff 1001 --fix >"$work/fix2" 2>&1; rc=$?
"$pendrel" hours --home "$work/site" --date 09/03/2026 --staff 1001 >"$work/day2" 2>&1
check "a second fix exits 0 and adds nothing" sh -c "test $rc -eq 0 && ! grep -q '^Adding' '$work/fix2'"
check "a second fix leaves the day as it was" cmp -s "$work/day" "$work/day2"

# 1002 back from lunch at 12:50: 20 minutes taken, the morning ends 10 minutes earlier.
sql() { isql-fb -q -user SYSDBA "$work/site/data/employees/emp1/database.fdb"; }
echo "update TempHrs set TEVENTTIMESTART = '1899-12-30 12:50:00', IEVENTMINS = 200 where STAFFNO = '1002' and TEVENTTIMESTART = '1899-12-30 13:00:00'; commit;" | sql
"$pendrel" align --home "$work/site" --staff 1002 --fix >"$work/less" 2>&1; rc=$?
check "a short lunch is lengthened" sh -c "test $rc -eq 0 && grep -q '^Less Taken 1002 09/03/2026$' '$work/less'"
check "and logged with what was taken and expected" \
  grep -q 'Employee 1002 mins took only 20 mins for lunch. when they were expected to take 30 on 09/03/2026' "$work/less"
"$pendrel" hours --home "$work/site" --date 09/03/2026 --staff 1002 >"$work/day1002" 2>&1
check "1002's morning ends at 12:20" has '^1002 .*event +09/03/2026 +08:00 +12:20 +260 ' "$work/day1002"
# Another user holds 1003's week: the day is named and left as it is.
echo "insert into TLock (ALockID, ALockRecord, ALockUser) values ('frmEmpWork', '1003', 'clerk'); commit;" | sql
"$pendrel" hours --home "$work/site" --date 09/03/2026 --staff 1003 >"$work/before1003" 2>&1
"$pendrel" align --home "$work/site" --staff 1003 --fix >"$work/locked" 2>&1; rc=$?
"$pendrel" hours --home "$work/site" --date 09/03/2026 --staff 1003 >"$work/after1003" 2>&1
check "a locked employee's day is named, exit 1" sh -c "test $rc -eq 1 && grep -q '1003 on 09/03/2026 was left as it is: .*locked by user clerk (frmEmpWork)' '$work/locked'"
check "and left as it was" cmp -s "$work/before1003" "$work/after1003"
check "the message log has the synch run's words for it" \
  grep -q "Unable to Synch record 1003 as it is locked by user clerk. Waiting for record to be released" "$work/locked"

"$pendrel" align --home "$work/site" --from 31/02/2026 >/dev/null 2>"$work/bad"; rc=$?
check "a bad date is a usage error naming it" sh -c "test $rc -eq 2 && grep -q '31/02/2026' '$work/bad'"
"$pendrel" align --home "$work/site" --database NOSUCH >/dev/null 2>"$work/nodb"; rc=$?
check "an unknown database is a usage error naming it" sh -c "test $rc -eq 2 && grep -q 'NOSUCH' '$work/nodb'"
"$pendrel" align --home "$work/site" --database EMP2 --from 09/03/2026 >"$work/emp2" 2>&1; rc=$?
check "another database's report" sh -c "test $rc -eq 0 && ! grep -q '^1001 ' '$work/emp2'"
"$pendrel" align --home "$work/site" --grace >/dev/null 2>&1; rc=$?
check "--grace without --fix is a usage error" test "$rc" -eq 2

if [ "$failures" -ne 0 ]; then echo "$failures check(s) failed"; exit 1; fi
