#!/usr/bin/env bash
# A synch-server pass over 500 quick edits (TEmpClkIns), 100 queued
# deletions (TEmpClkDel) and the event sections of a synch file, stopped
# again and again right after one of its commits (the process killed there,
# SIGKILL) and started again until it ends: afterwards every edit is an
# event exactly once, every deleted hours row is gone, and both queues and
# the file's event sections are empty.
set -u
pendrel="$1"
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
. "$(dirname "$0")/checks.sh"
export PENDREL_TEST_NOW="11/03/2026 09:00:00"
site="$work/site"
isql() { isql-fb -q -user SYSDBA "$site/data/$1/database.fdb" 2>&1; }
employees="1001 1002 1003 1004 1005 1006 1007 1008 1009 1010 1011 1012"
db_of() { [ "$1" -le 1006 ] && echo employees/emp1 || echo employees/emp2; }

"$pendrel" init --demo "$site" >/dev/null || { echo "FAILED: init"; exit 1; }
echo "delete from TEmpClkIns;" | isql global >/dev/null
# Test data only: commits need not wait for the disk (the kill comes after
# the commit has returned either way).
for db in "$site"/data/*/database.fdb "$site"/data/employees/*/database.fdb; do
  gfix -write async -user SYSDBA "$db" 2>/dev/null
done

# 500 quick edits: employee 1001 + i % 12 on day i / 12 from 1 February
# 2026, 07:00-11:00 (one a day and employee).
{
  for i in $(seq 0 499); do
    staff=$((1001 + i % 12))
    day=$(date -d "2026-02-01 + $((i / 12)) days" +%Y-%m-%d)
    echo "insert into TEmpClkIns (STAFFNO, IKEY, DDATE, TTIMESTART, TTIMEEND, LPROCESSED) values ('$staff', $((i + 1)), '$day', '1899-12-30 07:00', '1899-12-30 11:00', 'False');"
  done
  # 100 deletions of hours rows written below, and 4 of rows that are not there.
  for j in $(seq 0 99); do echo "insert into TEmpClkDel (STAFFNO, IKEY) values ('$((1001 + j % 12))', $((700000 + j)));"; done
  for j in 1 2 3 4; do echo "insert into TEmpClkDel (STAFFNO, IKEY) values ('1003', $((800000 + j)));"; done
  echo "commit;"
} | isql global >"$work/setup.out"
for db in employees/emp1 employees/emp2; do
  for j in $(seq 0 99); do
    staff=$((1001 + j % 12))
    [ "$(db_of $staff)" = "$db" ] || continue
    echo "insert into TempHrs (STAFFNO, IKEY, DWEEKDATE, DEVENT, ADAYOFWEEK, TEVENTTIMESTART, TEVENTTIMEEND, IEVENTMINS, LPAID, LBREAK, LHOLIDAY, AEVENT) values ('$staff', $((700000 + j)), '2026-01-05', '2026-01-05', 'MONDAY', '1899-12-30 18:00', '1899-12-30 20:00', 120, 'TRUE', 'FALSE', 'FALSE', 'Work');"
  done | { cat; echo "commit;"; } | isql "$db" >>"$work/setup.out"
done
check "the queues and hours rows are set up" test -z "$(grep -i -E 'error|failed' "$work/setup.out")"

# A synch file with 40 event sections, listed for the server.
file="$work/edits.dat"
for e in $(seq 0 39); do
  staff=$((1001 + e % 12))
  day=$(date -d "2026-03-01 + $((e / 12)) days" +%d/%m/%Y)
  printf '[%s%%Event-%%%s]\r\nStart=%s 13:00\r\nEnd=%s 15:30\r\nArea=\r\nDate=%s\r\nWeekDate=0\r\nTemplate=\r\n' \
    "$staff" "$e" "$day" "$day" "$day"
done >"$file"
"$pendrel" synch --home "$site" files --add "$file" >/dev/null
file_events=40

stops=0
for round in $(seq 1 200); do
  # Stop right after the 1st to 5th commit of each run: between a batch of
  # events' commit and the removal of their queue rows or file sections,
  # after a week's creation, inside the deletions and at their end.
  ( PENDREL_TEST_KILL_AFTER_COMMIT=$(( round % 5 + 1 )) exec "$pendrel" synch --home "$site" edits >>"$work/runs.out" 2>&1 )
  status=$?
  [ "$status" -eq 137 ] || break
  stops=$((stops + 1))
done
echo "stopped $stops times"
check "the pass was stopped at 20 or more points" test "$stops" -ge 20
"$pendrel" synch --home "$site" edits >>"$work/runs.out" 2>&1
check "the last run ends well" test $? -eq 0

count() { echo "$2" | isql "$1" | awk 'NF == 1 && $1 ~ /^[0-9]+$/ {print $1}'; }
events=0
doubles=""
for db in employees/emp1 employees/emp2; do
  n=$(count "$db" "select count(*) from TempHrs where TEVENTTIMESTART = '1899-12-30 07:00' and TEVENTTIMEEND = '1899-12-30 11:00';")
  events=$((events + n))
  doubles="$doubles$(echo "select STAFFNO, DEVENT, TEVENTTIMESTART, count(*) from TempHrs group by STAFFNO, DEVENT, TEVENTTIMESTART having count(*) > 1;" | isql "$db" | grep -E '^ *10[0-9]{2}')"
  check "every queued hours row of $db is deleted" \
    test "$(count "$db" "select count(*) from TempHrs where IKEY between 700000 and 700099;")" -eq 0
done
check "every quick edit is an event once" test "$events" -eq 500
check "no event is there twice" test -z "$doubles"
check "the insert queue is empty" test "$(count global "select count(*) from TEmpClkIns;")" -eq 0
check "the delete queue is empty" test "$(count global "select count(*) from TEmpClkDel;")" -eq 0
fevents=0
for db in employees/emp1 employees/emp2; do
  fevents=$((fevents + $(count "$db" "select count(*) from TempHrs where TEVENTTIMESTART = '1899-12-30 13:00' and TEVENTTIMEEND = '1899-12-30 15:30';")))
done
check "every file event is an event once" test "$fevents" -eq "$file_events"
check "the file's event sections are erased" test -z "$(grep -a 'Event-' "$file")"

if [ "$failures" -ne 0 ]; then echo "$failures check(s) failed"; tail -20 "$work/runs.out"; exit 1; fi
