#!/usr/bin/env bash
# Employees set up with "pendrel staff" on a new site (not the demo): the
# site's templates, overtime scheme, areas, pay codes and clock file are put
# in with pendrel template, scheme, codes and clocks; three employees are imported from a CSV,
# a clock file is booked by one run and pendrel hours gives the hours worked
# out by hand. A file with one bad row writes nothing and names the row; the
# same file again changes nothing; export gives back what import read; add,
# edit and remove refuse what is wrong.
set -u
pendrel="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/checks.sh"
has() { grep -Eq "$1" "$2"; }
site="$work/site"

# Monday 09/03/2026 is the day clocked; the run is on the Tuesday.
export PENDREL_TEST_NOW="10/03/2026 07:00:00"
"$pendrel" init "$site" >/dev/null
sql() { # database folder under data/, statements
  echo "$2" | isql-fb -q -user SYSDBA "$site/data/$1/database.fdb" 2>&1
}
# Two one-week cycles: Monday to Friday 8 hours with an unpaid half hour
# for lunch (450 minutes expected), weekends off; an overtime scheme with
# its pay codes; two areas.
cat >"$work/templates.txt" <<'EOF'
week Days
day Monday-Friday 09:00 17:00 450
event 09:00 12:30 Work
event 12:30 13:00 Lunch unpaid break class=Break
event 13:00 17:00 Work
cycle Days 01/01/2024 7 Days

week Early
day Monday-Friday 07:00 15:00 450
event 07:00 11:00 Work
event 11:00 11:30 Lunch unpaid break class=Break
event 11:30 15:00 Work
cycle Early 01/01/2024 7 Early
EOF
cat >"$work/scheme.txt" <<'EOF'
scheme Standard
ot1-hours 2
ot2-hours 1
ot1-code OT1
ot2-code OT2
ot3-code OT3
morning-code PRE
EOF
{
  "$pendrel" codes --home "$site" areas add 1 Production &&
  "$pendrel" codes --home "$site" areas add 2 Office &&
  "$pendrel" codes --home "$site" paycodes add BASIC "Basic Hours" --default &&
  "$pendrel" codes --home "$site" paycodes add MOP "Machine Operator" &&
  "$pendrel" codes --home "$site" paycodes add SUP Supervisor &&
  "$pendrel" codes --home "$site" paycodes add OT1 "Time and a Half" --rate 150 &&
  "$pendrel" codes --home "$site" paycodes add OT2 "Double Time" --rate 200 &&
  "$pendrel" codes --home "$site" paycodes add OT3 "Treble Time" --rate 300 &&
  "$pendrel" codes --home "$site" paycodes add PRE "Early Start" --rate 125 &&
  "$pendrel" template --home "$site" add "$work/templates.txt" &&
  "$pendrel" scheme --home "$site" add "$work/scheme.txt"
} >"$work/setup.out" 2>&1
check "the site's templates, scheme and codes are put in" test $? -eq 0

cat >"$work/staff.csv" <<'EOF'
Staff No,First Name,Last Name,Card,Database,Template,Scheme,Department,Pay Code,Start Date
3001,Ann,Lee,3001,EMP1,Days,Standard,Production,MOP,05/01/2026
3002,Bob,"O'Hara, Jr",,,Early,Standard,Production,MOP,
3003,Cath,Ng,00003003,EMP1,Days,Standard,Office,SUP,01/03/2026
EOF
check "import of three employees exits 0" sh -c "'$pendrel' staff --home '$site' import '$work/staff.csv' >'$work/import1' 2>&1"
check "and says what it did" has 'staff.csv: 3 added, 0 updated, 0 unchanged\.$' "$work/import1"
"$pendrel" staff --home "$site" list >"$work/list" 2>&1
check "list shows them in columns" sh -c "grep -Eq '^3001 +Ann Lee +00003001 +EMP1 +Days +Standard +Production +MOP +05/01/2026$' '$work/list' && grep -Eq '^3002 +Bob O.Hara, Jr +EMP1 +Early +Standard +Production +MOP$' '$work/list'"
check "list counts them" has '^3 employee\(s\)\.$' "$work/list"

# The clock file: 3001 08:58-17:31, 3002 07:00-15:00, 3003 with a lunch gap.
mkdir -p "$site/clocks"
d=09032026
printf '%s\r\n' "I${d}0858013001" "I${d}0700013002" "I${d}0900013003" "O${d}1230013003" "I${d}1300013003" \
  "O${d}1500013002" "O${d}1700013003" "O${d}1731013001" >"$site/clocks/door.dat"
check "the clock file is listed" sh -c "'$pendrel' clocks --home '$site' add Door '$site/clocks/door.dat' --read-year >/dev/null"
check "run --once exits 0" sh -c "'$pendrel' run --home '$site' --headless --once >'$work/run' 2>&1"
check "the run reports no unknown employee or missing template" sh -c "! grep -Eiq 'has no template|INVALID DATABASE|has no week|Unable to synch' '$work/run'"
"$pendrel" hours --home "$site" --date 09/03/2026 >"$work/day" 2>&1
check "3001 08:58-17:31 is 513 minutes" has '^3001 .*day +09/03/2026 +08:58 +17:31 +513' "$work/day"
check "3001's pay code is the one imported" has '^3001 .*event +09/03/2026 +08:58 +16:28 +450 +Work, MOP' "$work/day"
check "3002 on the Early template: 07:00-15:00 is 480" has '^3002 .*day +09/03/2026 +07:00 +15:00 +480' "$work/day"
check "3003's lunch gap leaves 450" has '^3003 .*day +09/03/2026 +09:00 +17:00 +450' "$work/day"
check "3003's events carry the supervisor's code" has '^3003 .*event +09/03/2026 +13:00 +17:00 +240 +Work, SUP' "$work/day"
"$pendrel" hours --home "$site" --week 09/03/2026 >"$work/week" 2>&1
totals() { # staff, minutes, basic minutes, OT1
  grep -Eq "^$1 .* week +09/03/2026 .* $2 +hours $3, OT1 $4, OT2 0, OT3 0, morning OT 0\$" "$work/week"
}
check "3001's week: 513 = 450 basic + 63 OT1" totals 3001 513 450 63
check "3002's week: 480 = 450 basic + 30 OT1" totals 3002 480 450 30
check "3003's week: 450, all basic" totals 3003 450 450 0

# A second import of the same file changes nothing; export gives it back.
"$pendrel" staff --home "$site" export >"$work/export1.csv" 2>"$work/export.err"
check "export exits 0 and is quiet" test ! -s "$work/export.err"
check "a second import changes nothing" sh -c "'$pendrel' staff --home '$site' import '$work/staff.csv' 2>&1 | grep -q ': 0 added, 0 updated, 3 unchanged\.$'"
check "export writes the header and a line per employee" sh -c "head -1 '$work/export1.csv' | grep -qx 'Staff No,First Name,Last Name,Card,Database,Template,Scheme,Department,Pay Code,Start Date' && test \$(wc -l <'$work/export1.csv') -eq 4"
check "export quotes a name with a comma" grep -qx '3002,Bob,"O'"'"'Hara, Jr",,EMP1,Early,Standard,Production,MOP,' "$work/export1.csv"
check "importing the export changes nothing" sh -c "'$pendrel' staff --home '$site' import '$work/export1.csv' 2>&1 | grep -q ': 0 added, 0 updated, 3 unchanged\.$'"
"$pendrel" staff --home "$site" export >"$work/export2.csv" 2>&1
check "and exports the same again" cmp -s "$work/export1.csv" "$work/export2.csv"

# One bad row: nothing is written and every bad row is named.
cat >"$work/bad.csv" <<'EOF'
Staff No,First Name,Last Name,Card,Database,Template,Scheme,Department,Pay Code,Start Date
3004,Dee,Roe,3004,EMP1,Days,Standard,Production,MOP,
3001,Ann,Lee-Smith,3001,EMP1,Days,Standard,Production,MOP,05/01/2026
3005,Eve,Poe,3001,EMP1,Nights,Standard,Production,MOP,31/02/2026
EOF
"$pendrel" staff --home "$site" import "$work/bad.csv" >"$work/bad.out" 2>&1; rc=$?
check "a file with a bad row fails" test "$rc" -ne 0
check "the bad template is named with its line" has 'bad\.csv:4: Template: there is no cycle or week template "Nights"' "$work/bad.out"
check "the card of another employee is named" has 'bad\.csv:4: Card: card 00003001 belongs to employee 3001' "$work/bad.out"
check "the impossible date is named" has 'bad\.csv:4: Start Date: "31/02/2026" is not a date dd/mm/yyyy' "$work/bad.out"
check "the good rows are not written" sh -c "'$pendrel' staff --home '$site' export | cmp -s - '$work/export1.csv'"
check "and it says so" has 'nothing was written; 1 line\(s\) need correcting' "$work/bad.out"

# add, edit, remove.
check "add 3004" sh -c "'$pendrel' staff --home '$site' add --staff 3004 --first Dee --last Roe --cycle Early --card 3004 --pay-code SUP --start 02/03/2026 >'$work/add' 2>&1"
check "add says where" has '^Added employee 3004 \(EMP1\)\.$' "$work/add"
"$pendrel" staff --home "$site" add --staff 3004 --last Roe --template Days >/dev/null 2>"$work/err"; rc=$?
check "adding a staff number taken fails" sh -c "test $rc -ne 0 && grep -q 'Staff No: 3004 is taken' '$work/err'"
"$pendrel" staff --home "$site" add --staff 3009 --last Roe --template Days --card 3001 --start 1/2/26 --scheme Nope >/dev/null 2>"$work/err"; rc=$?
check "a bad add names each field" sh -c "test $rc -ne 0 && grep -q 'Card: card 00003001 belongs to employee 3001' '$work/err' && grep -q -- '--start: \"1/2/26\" is not a date' '$work/err' && grep -q 'Scheme: there is no overtime scheme \"Nope\"' '$work/err'"
check "and writes nothing" sh -c "! '$pendrel' staff --home '$site' list | grep -q '^3009 '"
check "edit changes the fields given" sh -c "'$pendrel' staff --home '$site' edit --staff 3004 --card 4004 --department Office >/dev/null 2>&1"
check "and keeps the others" sh -c "'$pendrel' staff --home '$site' list | grep -Eq '^3004 +Dee Roe +00004004 +EMP1 +Early +Office +SUP +02/03/2026$'"
"$pendrel" staff --home "$site" edit --staff 3999 --last X >/dev/null 2>"$work/err"; rc=$?
check "editing a missing employee fails" sh -c "test $rc -ne 0 && grep -q 'there is no employee 3999' '$work/err'"
sql employees/emp1 "insert into tEmpclk (STAFFNO, IKEY, DIN) values ('3004', 1, '2026-03-10 06:30:00'); commit;" >/dev/null
"$pendrel" staff --home "$site" remove 3004 >/dev/null 2>"$work/err"; rc=$?
check "an employee clocked in is not removed" sh -c "test $rc -ne 0 && grep -q '3004 is clocked in since 10/03/2026 06:30' '$work/err'"
sql employees/emp1 "delete from tEmpclk where staffno = '3004'; commit;" >/dev/null
check "remove 3004" sh -c "'$pendrel' staff --home '$site' remove 3004 | grep -q '^Removed employee 3004\.$'"
check "3004 is gone" sh -c "! '$pendrel' staff --home '$site' list | grep -q '^3004 '"
check "its card is free again" test "$(sql global "select count(*) from CONTROLLER_EMP_INFO where emp_num = '00004004';" | tr -dc 0-9)" = 0
"$pendrel" staff --home "$site" remove 3004 >/dev/null 2>"$work/err"; rc=$?
check "removing it again fails" sh -c "test $rc -ne 0 && grep -q 'there is no employee 3004' '$work/err'"
check "the changes are in the audit log" sh -c "'$pendrel' audit --home '$site' --date 10/03/2026 | grep -q 'master'"
"$pendrel" staff --home "$site" frobnicate >/dev/null 2>&1; rc=$?
check "an unknown action is a usage error" test "$rc" -eq 2
check "staff --help names the CSV columns" sh -c "'$pendrel' staff --help | grep -q 'Staff No,First Name,Last Name,Card,Database,Template,Scheme,Department,Pay Code,Start Date'"

if [ "$failures" -ne 0 ]; then echo "$failures check(s) failed"; exit 1; fi
