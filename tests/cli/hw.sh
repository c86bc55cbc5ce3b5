#!/usr/bin/env bash
# "pendrel hw" on a demo site whose components are scripts/fake-hw-unit:
# a unit added with its clock file, its clockings captured by one run and
# booked in that run with the unit's code as clock number; then beside a
# running server: the list with the clock entries and statuses, add, edit
# with a password from standard input (never on a command line), capture,
# set-time (a unit refusing the time twice, one refusing it every time),
# delete only when confirmed, and the refusals of bad input.
set -u
pendrel="$1"
fake="$(cd "$(dirname "$0")/../.." && pwd)/scripts/fake-hw-unit"
work=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill -TERM "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "$0")/checks.sh"
has() { grep -Eq "$1" "$2"; }
hw() { "$pendrel" hw --home "$work/site" "$@"; }

# The site is made on Tuesday 10/03/2026; the demo's clock files hold Monday 09/03.
export PENDREL_TEST_NOW="10/03/2026 07:00:00"
"$pendrel" init --demo "$work/site" >/dev/null
state="$work/units"
folder=$(dirname "$(sed -n 's/^Filename0=//p' "$work/site/Quintel.ini" | tr -d '\r')")
cat >>"$work/site/Quintel.ini" <<INI
[Components]
Print_CaptureData_Control.CaptureData=$fake --state $state
Print_Date_Time_Control.DateTimeControl=$fake --state $state
TimeLimit=5
INI

hw add --mode Network --location Yard --tid A2 --ip 10.9.9.9 --file "$folder/yard.dat" >"$work/out" 2>&1
check "add gives the next code" grep -qx "Added unit 3 (Network 10.9.9.9, code 10003)." "$work/out"
check "add warns that no clock entry reads the file" grep -q "warning: no clock entry reads $folder/yard.dat" "$work/out"
"$pendrel" clocks --home "$work/site" add Yard "$folder/yard.dat" >/dev/null 2>&1
mkdir -p "$state/10.9.9.9"
printf 'I090320260700011005\r\nO090320261500011005\r\n' >"$state/10.9.9.9/pending"

check "run --once exits 0" sh -c "'$pendrel' run --home '$work/site' --headless --once >'$work/run' 2>&1"
check "the capture emptied the unit" test ! -s "$state/10.9.9.9/pending"
"$pendrel" hours --home "$work/site" --date 09/03/2026 --staff 1005 >"$work/day" 2>&1
check "the same run booked the captured IN with the unit's code as clock number" \
  has '^1005 .*clocking +09/03/2026 +07:00 .*clock 10003$' "$work/day"
check "and the OUT" has '^1005 .*clocking +09/03/2026 +15:00 .*clock 10003$' "$work/day"
hw list >"$work/list" 2>&1
check "list shows the unit with its code and that a clock entry reads its file" \
  has '^3 +10003 +Network +Yard +A2 +10\.9\.9\.9 +.*/yard\.dat +yes +(Online|Inline) +07:00 10/03/2026' "$work/list"

"$pendrel" run --home "$work/site" --headless >"$work/server.out" 2>&1 &
server=$!
for _ in $(seq 1 100); do grep -q "Message log" "$work/server.out" && break; sleep 0.1; done

hw add --ip 10.9.9.10 --file "$folder/yard.dat" >"$work/out" 2>&1
check "beside the server: add with the defaults" grep -qx "Added unit 4 (Network 10.9.9.10, code 10004)." "$work/out"
check "no warning for a file a clock entry reads" sh -c "! grep -q warning '$work/out'"
mkdir -p "$state/10.9.9.10"
echo "Pa55 word" >"$state/10.9.9.10/password"
echo "Pa55 word" | hw edit 4 --require-password true --password-stdin >"$work/out" 2>&1
check "edit keeps the code" grep -qx "Changed unit 4 (code 10004)." "$work/out"
check "the password is stored for the component" sh -c "tr -d '\r' <'$work/site/Quintel.ini' | grep -qx 'password3=Pa55 word'"
printf 'I100320260645011005\r\n' >"$state/10.9.9.10/pending"
hw capture >"$work/out" 2>&1; rc=$?
check "capture exits 0 when every unit answered" test "$rc" -eq 0
check "the password unit's line is in the clock file" grep -q "^I100320260645011005" "$folder/yard.dat"
check "capture lists the unit Online" has '^4 +10004 .* Online .*1 Records Captured$' "$work/out"
check "the demo's units answered No Data" has '^1 +10001 +Serial +Main Door .* yes +Online .*No Data$' "$work/out"
check "the password was never an argument" sh -c "! grep -q 'Pa55' '$state/calls.log'"

hw set-time >"$work/out" 2>&1; rc=$?
check "set-time exits 0" test "$rc" -eq 0
check "set-time marks the units Inline" test "$(grep -Ec ' Inline ' "$work/out")" -eq 4
check "the unit has the time" test -s "$state/10.9.9.10/time"

hw add --ip fail --file "$folder/yard.dat" >/dev/null 2>&1
hw capture >"$work/out" 2>&1; rc=$?
check "a failing unit makes capture exit 1" test "$rc" -eq 1
check "and is listed Offline with the error" has '^5 +10005 .* Offline .*failed \(exit status 1\)$' "$work/out"
check "the error lines name the unit" grep -q "^pendrel: IP fail Location:$" "$work/out"

hw delete 5 </dev/null >"$work/out" 2>&1; rc=$?
check "delete without --yes keeps the unit" sh -c "test $rc -eq 1 && grep -q 'Unit 5 kept' '$work/out'"
check "the question was asked" grep -q "Kelvra: Are you sure you wish to Delete this Item?" "$work/out"
hw delete 5 --yes >"$work/out" 2>&1
check "delete --yes removes it" grep -qx "Deleted unit 5 (code 10005)." "$work/out"
check "the count is published" sh -c "tr -d '\r' <'$work/site/shared/global.ini' | grep -qx 'NumberofClock=4'"

refused() { # what, expected fragment, then the arguments
  local what="$1" expected="$2"; shift 2
  "$pendrel" hw "$@" >"$work/out" 2>&1; local rc=$?
  check "$what: exit 2 naming it" sh -c "test $rc -eq 2 && grep -q -- '$expected' '$work/out'"
}
refused "an unknown mode" '--mode: "Modem" is neither Network nor Serial' --home "$work/site" add --mode Modem
refused "a unit out of range" 'N: "9" is no unit; the list has 4' --home "$work/site" edit 9 --tid A1
refused "a unit that is no number" 'N: "x" is no unit' --home "$work/site" delete x
refused "a folder that is not a site" "$work/nowhere" --home "$work/nowhere" list
refused "a password option elsewhere" 'list does not take --password-stdin' --home "$work/site" list --password-stdin
refused "a relative file" '--file: "yard.dat" is not a full path' --home "$work/site" add --file yard.dat
"$pendrel" hw --home "$work/site" add --password secret >"$work/out" 2>&1; rc=$?
check "a password on the command line is refused" test "$rc" -ne 0
check "the list is unchanged by the refusals" test "$(hw list | grep -Ec '^[0-9]+ +100')" -eq 4
hw add --ip refuse2 >/dev/null 2>&1
hw add --ip refuse9 >/dev/null 2>&1
hw set-time >"$work/out" 2>&1; rc=$?
check "a unit refusing the time seven times makes set-time exit 1" test "$rc" -eq 1
check "a unit refusing twice is set on the third try" has '^5 +10006 .* refuse2 .* Inline ' "$work/out"
check "the unit refusing every try is Offline with its answer" has '^6 +10007 .* refuse9 .* Offline .*Time refused by the unit$' "$work/out"
check "each of its seven refusals is logged" test "$(grep -c '^pendrel: A0 refuse9 Time refused by the unit$' "$work/out")" -eq 7
check "the unit was asked seven times" test "$(cat "$state/refuse9/refused")" -eq 7
check "the server still runs" kill -0 "$server"
exit $((failures > 0))
