#!/usr/bin/env bash
# 200 absence requests (the twelve demo employees of both employee
# databases; one to five days, half days, stretched ones and "Worked no
# hours" among them) booked by "pendrel absences" runs that are killed
# (SIGKILL) at 20 points and started again. After every kill each request
# is booked whole or not at all, a request that is gone was booked, and one
# that is booked but still requested carries the mark that keeps the next
# run from booking it again. In the end no request and no week lock is
# left, and the hours, weeks and days are exactly those of one
# uninterrupted run on a copy of the site.
set -u
pendrel="$1"
work=$(mktemp -d)
child=
trap '[ -n "$child" ] && kill -KILL "$child" 2>/dev/null; rm -rf "$work"' EXIT
. "$(dirname "$0")/checks.sh"
export PENDREL_TEST_NOW="01/06/2026 09:00:00"
total=200

# Request n: employee 1001 + n % 12, in week n / 12 from Monday 05/01/2026,
# starting Monday to Wednesday and lasting one to four days (up to five for
# "Worked no hours", which books the end's date too), so that no two
# requests of an employee share a day. Its event is "Leave <n>", its key n + 1.
requests() {
  local n staff first last st et stretch reason
  echo "delete from holupd;"
  for n in $(seq 0 $((total - 1))); do
    staff=$((1001 + n % 12))
    first=$(date -u -d "2026-01-05 +$((n / 12 * 7 + n % 3)) days" +%F)
    last=$(date -u -d "$first +$((1 + n % 4)) days" +%F)
    st="00:00"; [ $((n % 5)) -eq 0 ] && st="13:00"
    et="00:00"; [ $((n % 7)) -eq 3 ] && et="12:00"
    stretch=FALSE; [ $((n % 6)) -eq 1 ] && stretch=TRUE
    reason=Holiday; [ $((n % 10)) -eq 9 ] && reason="Worked no hours"
    printf "insert into holupd (staffno, ikey, dstart, dend, apaid, aholiday, areason, aevent, lstretch) values ('%s', %d, '%s %s', '%s %s', 'TRUE', 'TRUE', '%s', 'Leave %03d', '%s');\n" \
      "$staff" $((n + 1)) "$first" "$st" "$last" "$et" "$reason" "$n" "$stretch"
  done
  echo "commit;"
}

sql() { # site, database, statement
  echo "$3" | isql-fb -q -user SYSDBA "$work/$1/data/$2/database.fdb" 2>&1
}
employees="employees/emp1 employees/emp2"
requests_left() { sql "$1" global "select count(*) from holupd;" | tr -dc 0-9; }

for site in killed reference; do
  "$pendrel" init --demo "$work/$site" >/dev/null
  # Test data only: commits that do not wait for the disk, as the test
  # fixtures' sites (without gfix the databases stay as they are).
  for db in "$work/$site"/data/*/database.fdb "$work/$site"/data/employees/*/database.fdb; do
    gfix -write async -user SYSDBA "$db" >/dev/null 2>&1
  done
  requests | isql-fb -q -user SYSDBA "$work/$site/data/global/database.fdb"
done
check "200 requests" test "$(requests_left killed)" -eq "$total"

started=$(date +%s%N)
"$pendrel" absences --home "$work/reference" >"$work/reference.out" 2>&1
check "the uninterrupted run exits 0" test $? -eq 0
per_request_ms=$(( ($(date +%s%N) - started) / 1000000 / total + 1 ))
echo "the uninterrupted run took ${per_request_ms} ms a request"

# "<n> <rows>": the hours rows of each request's event, both employee databases.
booked_rows() {
  local db
  for db in $employees; do
    sql "$1" "$db" "select substring(aevent from 7 for 3), count(*) from temphrs where aevent starting with 'Leave ' group by 1;"
  done | awk 'NF == 2 && $1 ~ /^[0-9]+$/ { print $1 + 0, $2 }'
}
booked_rows reference | sort -n >"$work/expected"
check "the uninterrupted run booked every request" test "$(awk '$2 > 0' "$work/expected" | wc -l)" -eq "$total"

# After a kill: a line for each request in a state no kill point may leave.
broken_requests() {
  booked_rows killed >"$work/booked"
  sql killed global "select substring(aevent from 7 for 3) from holupd;" | awk '$1 ~ /^[0-9]+$/ { print $1 + 0 }' >"$work/requested"
  for db in $employees; do
    sql killed "$db" "select source from intake_booked where source starting with 'holupd:';"
  done | awk -F: '$1 == "holupd" { print $3 - 1 }' >"$work/marked"
  awk -v total="$total" '
    FILENAME ~ /expected$/ { expected[$1] = $2; next }
    FILENAME ~ /booked$/ { rows[$1] = $2; next }
    FILENAME ~ /requested$/ { requested[$1] = 1; next }
    FILENAME ~ /marked$/ { marked[$1] = 1; next }
    END {
      for (n = 0; n < total; n++) {
        r = rows[n] + 0
        if (r != 0 && r != expected[n]) print "request " n ": " r " of " expected[n] " rows"
        else if (r == 0 && !(n in requested)) print "request " n ": deleted, not booked"
        else if (r != 0 && (n in requested) && !(n in marked)) print "request " n ": booked and requested without its mark"
      }
    }' "$work/expected" "$work/booked" "$work/requested" "$work/marked"
}

# Each kill comes once the run has removed a random number of requests (a
# fair share of what is left; the count is read while it runs, as a client
# would) and after a random part of the next one; every fifth comes during
# the start, before the first request.
kills=0
left=$total
progress=""
for round in $(seq 1 60); do
  [ "$kills" -ge 20 ] && break
  "$pendrel" absences --home "$work/killed" >"$work/run.out" 2>"$work/run.err" &
  child=$!
  if [ $((round % 5)) -eq 0 ]; then
    delay_ms=$(( RANDOM % 150 ))
  else
    share=$(( 2 * left / (21 - kills) + 1 ))
    until_left=$(( left - RANDOM % share - 1 ))
    while kill -0 "$child" 2>/dev/null && [ "$(requests_left killed)" -gt "$until_left" ]; do :; done
    delay_ms=$(( RANDOM % (2 * per_request_ms) ))
  fi
  sleep "$(( delay_ms / 1000 )).$(printf %03d $(( delay_ms % 1000 )))"
  kill -KILL "$child" 2>/dev/null
  wait "$child" 2>/dev/null
  status=$?
  child=
  if [ "$status" -ne 137 ]; then
    echo "round $round: the run ended (exit $status) before its kill point"
    continue
  fi
  kills=$((kills + 1))
  left=$(requests_left killed)
  progress="$progress $left"
  broken=$(broken_requests)
  check "kill $kills ($left requests left): every request booked whole or not at all, and kept until booked" test -z "$broken"
  [ -n "$broken" ] && echo "$broken" | head -n 10
done
echo "requests left at each kill:$progress"
check "20 kills" test "$kills" -ge 20

"$pendrel" absences --home "$work/killed" >"$work/last.out" 2>&1
status=$?
check "the last run exits 0" test "$status" -eq 0
[ "$status" -ne 0 ] && grep -v 'booked' "$work/last.out" | head -n 20
"$pendrel" absences --home "$work/killed" >"$work/after.out" 2>&1
check "a run after it finds nothing to do" grep -q '^0 absence request(s); 0 kept' "$work/after.out"

check "no request is left" test "$(requests_left killed)" -eq 0
booked_rows killed | sort -n >"$work/booked"
check "every request booked exactly once" diff "$work/expected" "$work/booked"
for db in $employees; do
  for q in "select staffno, devent, teventtimestart, teventtimeend, ieventmins, lpaid, lbreak, aevent from temphrs order by 1, 2, 3, 8;" \
           "select staffno, ddate, atemplate, count(*) from tempwork group by 1, 2, 3 order by 1, 2;" \
           "select staffno, ddayofweek, astart, aend, tstart, tend, ihours, iholiday, imins from ttplweek order by 1, 2;"; do
    check "$db: $q" diff <(sql reference "$db" "$q") <(sql killed "$db" "$q")
  done
  check "$db: no week lock left" test -z "$(sql killed "$db" "select * from tlock;" | tr -d '[:space:]')"
done
check "no lock is noted as held" sh -c "! grep -q '=' '$work/killed/HeldLocks.ini' 2>/dev/null"
# A stop between a request's deletion and the removal of its mark leaves the
# mark; it names a request that is gone and books nothing.
stale=0
for db in $employees; do
  n=$(sql killed "$db" "select count(*) from intake_booked where source starting with 'holupd:';" | tr -dc 0-9)
  stale=$((stale + ${n:-0}))
done
echo "marks left by a stop after a request's deletion: $stale"

if [ "$failures" -ne 0 ]; then echo "$failures check(s) failed"; exit 1; fi
