#!/usr/bin/env bash
# A clock file of 2,000 lines booked by "pendrel run --once" runs that are
# killed (SIGKILL) at 20 or more random points and started again; afterwards
# the hours, access records and open presences are exactly those of one
# uninterrupted run of the same file on a copy of the site, and so are the
# day's Clockings rows. Then the next day's first run saves the day's lists
# and is killed after each step of the save: the pages of the day, once
# the save is finished, hold the uninterrupted run's rows, each once.
set -u
pendrel="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/checks.sh"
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

started=$(date +%s%N)
"$pendrel" run --home "$work/reference" --headless --once >"$work/reference.out" 2>&1
check "the uninterrupted run exits 0" test $? -eq 0
# Kill points are spread over as long as the uninterrupted run took, so they
# land in the start-up, in the import's batches and in the recalculation
# of the queued days that follows it; the span shrinks as the work left does.
span_ms=$(( ($(date +%s%N) - started) / 1000000 ))
[ "$span_ms" -lt 1000 ] && span_ms=1000
echo "the uninterrupted run took ${span_ms} ms"

sql() { # site, database, statement
  echo "$3" | isql-fb -q -user SYSDBA "$work/$1/data/$2/database.fdb" 2>&1
}
booked() { # lines of a site's clock files booked so far, both employee databases
  local total=0 db n
  for db in employees/emp1 employees/emp2; do
    n=$(sql "$1" "$db" "select count(*) from intake_booked;" | tr -dc 0-9)
    total=$((total + ${n:-0}))
  done
  echo "$total"
}

all_lines=$(booked reference)
booked_now=0
import_window_ms=300
kills=0
progress=""
# Rounds whose run ends before its kill point do not count; on a busy
# machine more of them are needed.
for round in $(seq 1 500); do
  [ "$kills" -ge 20 ] && break
  "$pendrel" run --home "$work/killed" --headless --once >>"$work/killed.out" 2>&1 &
  child=$!
  # Until every line is booked the kill points start early and creep later
  # while a killed run books nothing, so that several land in the import's
  # batches (a run takes the whole file in a second or two).
  window_ms=$span_ms
  [ "$booked_now" -lt "$all_lines" ] && window_ms=$import_window_ms
  delay_ms=$(( 50 + (RANDOM * 32768 + RANDOM) % window_ms ))
  ( sleep "$(( delay_ms / 1000 )).$(printf %03d $(( delay_ms % 1000 )))"; kill -KILL "$child" 2>/dev/null ) &
  killer=$!
  wait "$child" 2>/dev/null
  status=$?
  kill "$killer" 2>/dev/null
  wait "$killer" 2>/dev/null
  if [ "$status" -eq 137 ]; then
    kills=$((kills + 1))
    booked_before=$booked_now
    booked_now=$(booked killed)
    progress="$progress $booked_now"
    [ "$booked_now" -eq "$booked_before" ] && import_window_ms=$(( import_window_ms * 4 / 3 ))
  else
    # The run finished before its kill point: less work is left, so the
    # next kill points come sooner.
    span_ms=$(( span_ms * 2 / 3 ))
    [ "$span_ms" -lt 150 ] && span_ms=150
  fi
done
echo "killed $kills times; lines booked at each kill:$progress"
check "20 or more kills" test "$kills" -ge 20
"$pendrel" run --home "$work/killed" --headless --once >>"$work/killed.out" 2>&1
check "the last run exits 0" test $? -eq 0
"$pendrel" run --home "$work/killed" --headless --once >>"$work/killed.out" 2>&1

# Every booking record once (the start-up forgets an absence request's mark
# that a run killed between the request's deletion and the mark's left).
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

# The day's lists, as the next end-of-day save will write them.
lists() { "$pendrel" lists --home "$work/$1" "$2" --csv | tail -n +2 | sort; }
check "Clockings rows were kept" test "$(lists reference clockings | wc -l)" -ge 2000
check "the killed runs' Clockings rows are the uninterrupted run's, each once" \
  diff <(lists reference clockings) <(lists killed clockings)
check "the killed runs' History rows are the uninterrupted run's" \
  diff <(lists reference history | uniq) <(lists killed history | uniq)

# The day change: the first run of the next day saves the lists.
export PENDREL_TEST_NOW="02/06/2026 00:05:00"
"$pendrel" run --home "$work/reference" --headless --once >>"$work/reference.out" 2>&1
check "the reference's day-change run exits 0" test $? -eq 0
for step in names time history exceptions; do
  PENDREL_TEST_KILL_IN_SAVE=$step "$pendrel" run --home "$work/killed" --headless --once >>"$work/killed.out" 2>&1
  status=$?
  # Once a killed save is finished by the next start, the day change may be over: nothing left to kill.
  check "the run killed in the save after '$step' ended by the kill or finished" test $status -eq 137 -o $status -eq 0
done
"$pendrel" run --home "$work/killed" --headless --once >>"$work/killed.out" 2>&1
check "the run after the killed saves exits 0" test $? -eq 0
page_rows() { # site, stem: the rows (not the captions) of the day's pages of that stem
  local f
  for f in "$work/$1"/shared/timedata/02062026/"$2"*.htm; do
    [ -e "$f" ] || continue
    awk '/<tr>/ { row = ""; next } /<td/ { gsub(/<[^>]*>/, ""); row = row "|" $0; next } /<\/tr>/ { if (seen++) print row }' "$f"
  done | sort
}
check "the reference saved its Clockings rows" test "$(page_rows reference Time | wc -l)" -ge 2000
for stem in Time History; do
  check "$stem pages: the uninterrupted run's rows, each once" diff <(page_rows reference $stem) <(page_rows killed $stem)
done
check "the journals are empty after the save" test -z "$(lists killed clockings)$(lists killed history)"

if [ "$failures" -ne 0 ]; then echo "$failures check(s) failed"; exit 1; fi
