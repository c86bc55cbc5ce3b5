#!/usr/bin/env bash
# "pendrel access" on a demo site: the rights the controllers load, with the
# worker on leave left out and the supervisor card marked.
set -u
pendrel="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/checks.sh"

"$pendrel" init --demo "$work/site" >/dev/null
"$pendrel" access --home "$work/site" --update >"$work/out" 2>&1
check "access --update succeeds" test $? -eq 0
check "the run is reported" grep -q "^Access Control Finished$" "$work/out"
check "the worker on leave is named" grep -q "Employees removed due to being on holiday. Emp_num:1004 Card:00001004" "$work/out"
check "the header names the columns" grep -q "^Clock No  *Clock Name  *ID Number  *Staff No  *Name  *Pin  *Access  *Time  *Job  *Side$" "$work/out"
check "the worker on leave has no rights" sh -c "! grep -q '^1 .* 00001004 ' '$work/out'"
check "a worker opens the door and clocks" grep -Eq "^1 +Main Entrance +00001001 +1001 +Margaret Doyle +0 +1 +1 +0 +0$" "$work/out"
check "the supervisor card has job position 2" grep -Eq "^1 +Main Entrance +00001005 +1005 +Niamh Kelly +0 +1 +0 +2 +0$" "$work/out"

"$pendrel" access --home "$work/site" --controller 1 >"$work/one" 2>&1
check "the rights stay published" grep -q "^12 row(s).$" "$work/one"
"$pendrel" access --home "$work/site" --controller 7 >/dev/null 2>"$work/err"; rc=$?
check "an unknown controller is an error" test "$rc" -eq 1
check "the error names the controller" grep -q "no controller 7" "$work/err"
"$pendrel" access --home "$work/site" --controller x >/dev/null 2>&1; rc=$?
check "a controller that is not a number is a usage error" test "$rc" -eq 2
"$pendrel" access --home "$work/nowhere" >/dev/null 2>&1; rc=$?
check "a folder that is not a site is an error" test "$rc" -eq 1
"$pendrel" access --help | grep -q -- "--update"
check "--help tells of --update" test $? -eq 0

access() { "$pendrel" access --home "$work/site" "$@"; }
isql() { isql-fb -q -user SYSDBA "$work/site/data/global/database.fdb"; }

# The access report and the clock count of the "Access" page.
access report >"$work/report" 2>&1
check "access report succeeds" test $? -eq 0
check "the report names its columns" grep -q "^Staff No  *Name  *Clock No  *Clock Name  *ID Number  *Access  *Time  *Side$" "$work/report"
check "the report shows a worker with his name" grep -Eq "^1001 +Margaret Doyle +1 +Main Entrance +00001001 +1 +1 +0$" "$work/report"
check "the worker on leave is not in the report" sh -c "! grep -q ' 00001004 ' '$work/report'"
reported=$(grep -Ec "^[^ ]+ .* 1 +Main Entrance +" "$work/report")
access check-clocks >"$work/count" 2>&1
check "access check-clocks succeeds" test $? -eq 0
check "the clock count names its columns" grep -q "^Clock No  *Clock Name  *Access  *Time  *Rows$" "$work/count"
check "the clock count has the report's rows of controller 1" grep -Eq "^1 +Main Entrance +[0-9]+ +[0-9]+ +$reported$" "$work/count"
access report --controller 1 >"$work/one" 2>&1
check "a report of one controller" test "$(grep -Ec ' 1 +Main Entrance ' "$work/one")" -eq "$reported"
access report --controller 7 >/dev/null 2>"$work/err"; rc=$?
check "a report of an unknown controller is an error" test "$rc" -eq 1
check "the error names the controller" grep -q "no controller 7" "$work/err"
access report extra >/dev/null 2>&1; rc=$?
check "report takes no arguments" test "$rc" -eq 2
access check-clocks --controller 1 >/dev/null 2>&1; rc=$?
check "check-clocks takes no controller" test "$rc" -eq 2
access report --update >/dev/null 2>&1; rc=$?
check "--update goes with the listing only" test "$rc" -eq 2

# Supervisor cards.
check "the demo's supervisor is listed" sh -c "\"$pendrel\" access --home '$work/site' supervisor list | grep -Eq '^1005 +Niamh Kelly +True$'"
access supervisor add 123 "Gate Keeper" >"$work/out" 2>&1
check "supervisor add succeeds" test $? -eq 0
check "the card is padded" grep -q "^Supervisor card 00000123 added.$" "$work/out"
check "the list has the card" sh -c "\"$pendrel\" access --home '$work/site' supervisor list | grep -Eq '^00000123 +Gate Keeper +True$'"
check "the card has an owner row" sh -c "echo \"select NAME from CONTROLLER_EMP_INFO where EMP_NUM = '00000123';\" | isql-fb -q -user SYSDBA '$work/site/data/global/database.fdb' | grep -q 'Gate Keeper'"
check "the owner row has its audit record" sh -c "\"$pendrel\" audit --home '$work/site' | grep -q '^RI,.*qryControllerEmpInfo.*00000123'"
access supervisor add 123 Again >/dev/null 2>"$work/err"; rc=$?
check "a card listed already is refused" test "$rc" -eq 1
check "the refusal names the card" grep -q "00000123 is a supervisor card already" "$work/err"
access supervisor add "" Nobody >/dev/null 2>"$work/err"; rc=$?
check "an empty number is a usage error" test "$rc" -eq 2
check "the error names the field" grep -q "supervisor NUMBER is empty" "$work/err"
access supervisor add 12345678901 Long >/dev/null 2>"$work/err"; rc=$?
check "a number too long for the card column is a usage error" test "$rc" -eq 2
check "the error names the field and the limit" grep -q 'supervisor NUMBER "12345678901" is longer than 10 characters' "$work/err"
access supervisor add "12 3" >/dev/null 2>&1; rc=$?
check "a number with a space is a usage error" test "$rc" -eq 2
access supervisor frob >/dev/null 2>&1; rc=$?
check "an unknown supervisor action is a usage error" test "$rc" -eq 2
"$pendrel" access --home "$work/site" --update >"$work/out" 2>&1
check "the next run gives the card supervisor rights" grep -Eq "^1 +Main Entrance +00000123 +[^ ]* *Gate Keeper +0 +1 +0 +2 +0$" "$work/out"
access supervisor delete 123 >"$work/out" 2>&1
check "supervisor delete succeeds" test $? -eq 0
check "the card is gone from the list" sh -c "! \"$pendrel\" access --home '$work/site' supervisor list | grep -q 00000123"
check "its owner row is gone" sh -c "echo \"select count(*) from CONTROLLER_EMP_INFO where EMP_NUM = '00000123';\" | isql-fb -q -user SYSDBA '$work/site/data/global/database.fdb' | tr -dc 0-9 | grep -qx 0"
check "the deletion has its audit record" sh -c "\"$pendrel\" audit --home '$work/site' | grep -q '^RD,.*qryControllerEmpInfo.*00000123'"
access supervisor delete 999 >/dev/null 2>"$work/err"; rc=$?
check "deleting a card that is not listed is an error" test "$rc" -eq 1
check "the error names the card" grep -q "no supervisor card 00000999" "$work/err"
check "access --help tells of the actions" sh -c "\"$pendrel\" access --help | grep -q 'supervisor add NUMBER'"

[ "$failures" -eq 0 ]
