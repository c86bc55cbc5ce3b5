#!/usr/bin/env bash
# The day's Clockings and History rows outlive the runs that showed them:
# three "pendrel run --once" runs of one day, each reading new clock lines,
# are saved together by the next day's first run, each row once; a damaged
# line of the journal is named, set aside, and takes no other row with it.
set -u
pendrel="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/checks.sh"
site="$work/site"
"$pendrel" init --demo "$site" >/dev/null
rm -f "$site/clocks/nightgate.dat" "$site/clocks/honour.ini"
lists() { "$pendrel" lists --home "$site" "$@"; }

# Three runs at 09:00, 13:00 and 18:00 on 01/06/2026, each with the lines clocked since the one before.
run=0
for at in "09:00:00 I01062026080001" "13:00:00 O01062026120001" "18:00:00 I01062026123001"; do
  set -- $at
  run=$((run + 1))
  for staff in 1001 1002 1003; do printf '%s%s\r\n' "$2" "$staff"; done >>"$site/clocks/maindoor.dat"
  PENDREL_TEST_NOW="01/06/2026 $1" "$pendrel" run --home "$site" --headless --once >>"$work/runs.out" 2>&1
  check "run $run exits 0" test $? -eq 0
  check "after run $run the lists hold its lines" test "$(lists clockings --csv | grep -c '/06/2026')" -eq $((run * 3))
done
check "the History list holds the day's events" test "$(lists history --csv | grep -c 'Normal event added')" -ge 3
lists clockings --csv >"$work/clockings.csv"
lists history --csv >"$work/history.csv"
check "lists --html saves the page" test "$(lists clockings --html "$work/page.htm")" = "$work/page.htm"
check "the saved page holds the rows" test "$(grep -c '<tr>' "$work/page.htm")" -eq "$(wc -l <"$work/clockings.csv")"

# A line of the journal cut and damaged by hand: named, set aside, the rest kept.
printf 'row\tC\t\t\t\tbroken\\q\n' >>"$site/journal/daylists.jnl"
out=$(lists clockings 2>&1 >/dev/null)
check "lists names the damaged line" grep -q 'line .*unknown escape' <<<"$out"

PENDREL_TEST_NOW="02/06/2026 00:10:00" "$pendrel" run --home "$site" --headless --once >"$work/daychange.out" 2>&1
check "the day-change run exits 0" test $? -eq 0
check "the day-change run names the damaged line" grep -q 'damaged day-list line' "$work/daychange.out"
check "the damaged line is kept aside" grep -q 'broken' "$site/journal/daylists-damaged.txt"
folder="$site/shared/timedata/02062026"
rows() { # the rows of a page, without its captions
  awk '/<tr>/ { row = ""; next } /<td/ { gsub(/<[^>]*>/, ""); sub(/ $/, ""); row = row "," $0; next } /<\/tr>/ { if (seen++) print substr(row, 2) }' "$1"
}
check "Time.htm holds the three runs' rows" test "$(rows "$folder/Time.htm" | grep -c '/06/2026')" -eq 9
check "each Clockings row once" test -z "$(rows "$folder/Time.htm" | sort | uniq -d)"
check "History.htm holds the day's events" \
  test "$(rows "$folder/History.htm" | grep -c 'Normal event added')" -eq "$(grep -c 'Normal event added' "$work/history.csv")"
check "the journal is empty after the save" test -z "$(lists clockings --csv | tail -n +2)$(lists history --csv | tail -n +2)"

if [ "$failures" -ne 0 ]; then echo "$failures check(s) failed"; exit 1; fi
