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

[ "$failures" -eq 0 ]
