#!/usr/bin/env bash
# "pendrel check" on a fresh site and on one with a setting the server would
# misread, a clock folder that is gone and a card whose staff number reaches
# no employee database: each is named with where it is and a fix, nothing is
# changed, and the server's start-up logs the same settings and folders.
set -u
pendrel="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/checks.sh"
export PENDREL_TEST_NOW="02/03/2026 18:00:00"
check_site() { "$pendrel" check --home "$work/site" >"$work/out" 2>&1; }

"$pendrel" init --demo "$work/site" >/dev/null
check_site
check "a new demo site is in order" test $? -eq 0
check "and says so" grep -qx "The site is in order." "$work/out"

ini="$work/site/Quintel.ini"
sed -i 's/^clockTime=.*/clockTime=5m\r/; s/^ClockMidnight=.*/ClockMidnight=True\r/; s/^MidTime=.*/MidTime=25:00\r/' "$ini"
sed -i 's|^Location1=.*|Location1='"$work"'/gone/nightgate.dat\r|' "$ini"
isql-fb -q -user SYSDBA "$work/site/data/global/database.fdb" >/dev/null <<'SQL'
insert into CONTROLLER_EMP_INFO (EMP_NUM, STAFFNO, NAME) values ('00009999', '9999', 'Nobody Known');
commit;
SQL
cp "$ini" "$work/before.ini"
check_site; rc=$?
check "problems make check exit 1" test "$rc" -eq 1
cases=(
  "error: .*Quintel.ini \[Settings\] clockTime: \"5m\" is not a whole number: 5 is used (fix: minutes between clock-file reads, 1 to 10000)"
  "error: .*Quintel.ini \[Settings\] ClockMidnight: \"True\" is not 0 or 1: it is read as 0 (fix: 1 for the automatic clock-out)"
  "error: .*Quintel.ini \[Settings\] MidTime: \"25:00\" is not a time hh:nn:ss: 01:00:00 is used"
  "error: the clock folder of \"Night Gate\" $work/gone: the folder does not exist (fix: create it, "
  "error: staff number 9999 (card 00009999): has no employee link (t_hrLnk): its clockings cannot be booked (fix: add the employee with pendrel staff"
  "^5 error(s), 0 warning(s).$"
)
for line in "${cases[@]}"; do
  check "check names: $line" grep -q -- "$line" "$work/out"
done
check "check changes nothing" cmp -s "$ini" "$work/before.ini"

"$pendrel" run --home "$work/site" --headless --once >"$work/run.out" 2>&1
check "the server's start-up logs the settings it will misread" \
  grep -q 'error: .*Quintel.ini \[Settings\] clockTime: "5m" is not a whole number' "$work/run.out"
check "and the missing clock folder" grep -q 'error: the clock folder of "Night Gate"' "$work/run.out"

"$pendrel" check --home "$work/nowhere" >/dev/null 2>&1; rc=$?
check "a folder that is not a site is an error" test "$rc" -eq 1
"$pendrel" check --home "$work/site" extra >/dev/null 2>&1; rc=$?
check "an argument is a usage error" test "$rc" -eq 2
exit $((failures > 0))
