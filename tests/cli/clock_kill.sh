#!/usr/bin/env bash
# A clock file of 2,000 lines booked by "pendrel run --once" runs that are
# killed (SIGKILL) at 20 or more random points and started again; afterwards
# the hours, access records and open presences are exactly those of one
# uninterrupted run of the same file on a copy of the site.
set -u
pendrel="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() { # description, then the command
  local what="$1"; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
export PENDREL_TEST_NOW="01/06/2026 09:00:00"

# 84 days of 12 employees clocking in at 08:00 and out at 16:00, cut at 2,000 lines.
lines() {
  local day=0 staff
  while [ "$day" -lt 84 ]; do
    d=$(date -u -d "2026-01-05 +$day days" +%d%m%Y)
    for staff in $(seq 1001 1012); do echo "I${d}080001${staff}"; done
    for staff in $(seq 1001 1012); do echo "O${d}160001${staff}"; done
    day=$((day + 1))
  done | head -n 2000
}

for site in killed reference; do
  "$pendrel" init --demo "$work/$site" >/dev/null
  lines | sed 's/$/\r/' >"$work/$site/clocks/maindoor.dat"
  rm -f "$work/$site/clocks/nightgate.dat" "$work/$site/clocks/honour.ini"
done
check "the file has 2,000 lines" test "$(wc -l <"$work/killed/clocks/maindoor.dat")" -eq 2000

"$pendrel" run --home "$work/reference" --headless --once >"$work/reference.out" 2>&1
check "the uninterrupted run exits 0" test $? -eq 0

kills=0
for round in $(seq 1 200); do
  [ "$kills" -ge 20 ] && break
  "$pendrel" run --home "$work/killed" --headless --once >>"$work/killed.out" 2>&1 &
  child=$!
  sleep "0.$(( (RANDOM % 9) + 1 ))$(( RANDOM % 10 ))"
  if kill -0 "$child" 2>/dev/null; then
    kill -KILL "$child" 2>/dev/null && kills=$((kills + 1))
  fi
  wait "$child" 2>/dev/null
done
echo "killed $kills times"
check "20 or more kills" test "$kills" -ge 20
"$pendrel" run --home "$work/killed" --headless --once >>"$work/killed.out" 2>&1
check "the last run exits 0" test $? -eq 0
"$pendrel" run --home "$work/killed" --headless --once >>"$work/killed.out" 2>&1

sql() { # site, database, statement
  echo "$3" | isql-fb -q -user SYSDBA "$work/$1/data/$2/database.fdb" 2>&1
}
for db in employees/emp1 employees/emp2; do
  for q in "select staffno, devent, teventtimestart, teventtimeend, ieventmins from temphrs order by 1, 2, 3;" \
           "select staffno, din from tempclk order by 1;" \
           "select count(*), count(distinct source || '#' || idx) from intake_booked;"; do
    check "$db: $q" diff <(sql reference "$db" "$q") <(sql killed "$db" "$q")
  done
done
q="select staffno, dtimestamp, count(*) from empacc group by staffno, dtimestamp having count(*) > 1;"
check "no access record twice" test -z "$(sql killed global "$q" | tr -d '[:space:]')"
q="select count(*) from empacc;"
check "as many access records as the uninterrupted run" test "$(sql killed global "$q")" = "$(sql reference global "$q")"
hours=$(sql killed employees/emp1 "select count(*) from temphrs;" | tr -dc 0-9)
check "hours were booked" test "${hours:-0}" -gt 400

if [ "$failures" -ne 0 ]; then echo "$failures check(s) failed"; exit 1; fi
