#!/usr/bin/env bash
# The demo's clock files booked by one run and read back with pendrel hours:
# a plain day, a lunch gap, a translated card, a night shift split at
# midnight, the controller logins, the Honour logon, logoff and event, and
# the line with an impossible date and the unknown logon reported; the day
# rows and week totals the recalculation leaves, the clock numbers of the
# hardware units; the server's automatic clock-out of 1012, who forgets to
# clock out, and the absence job's holiday of 1010; a second run books
# nothing more.
set -u
pendrel="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/checks.sh"
has() { grep -Eq "$1" "$2"; }

# The site is made on Tuesday 10/03/2026; the clock files hold Monday 09/03.
export PENDREL_TEST_NOW="10/03/2026 07:00:00"
"$pendrel" init --demo "$work/site" >/dev/null
check "run --once exits 0" sh -c "'$pendrel' run --home '$work/site' --headless --once >'$work/run1' 2>&1"
"$pendrel" hours --home "$work/site" --date 09/03/2026 >"$work/day" 2>&1
"$pendrel" hours --home "$work/site" >"$work/today" 2>&1
check "without a date: today as the site's clock has it" has 'row\(s\), 10/03/2026 to 10/03/2026\.' "$work/today"
check "1001 08:58-17:31 is 513 minutes" has '^1001 .*day +09/03/2026 +08:58 +17:31 +513' "$work/day"
# The run recalculates the days it queued: the basic 450 minutes, then overtime.
check "1001's day is split at 450 basic minutes" sh -c "grep -Eq '^1001 .*event +09/03/2026 +08:58 +16:28 +450 +Work, MOP' '$work/day' && grep -Eq '^1001 .*event +09/03/2026 +16:28 +17:31 +63 +Work, OT1' '$work/day'"
check "the duplicate line is read once" test "$(grep -Ec '^1001 .*clocking +09/03/2026' "$work/day")" -eq 2
check "1002's lunch gap leaves two events" sh -c "grep -Eq '^1002 .*event +09/03/2026 +08:00 +12:30 +270 ' '$work/day' && grep -Eq '^1002 .*day +09/03/2026 +08:00 +16:30 +480' '$work/day'"
check "the card C1007 books 1007" has '^1007 .*day +09/03/2026 +09:00 +17:00 +480' "$work/day"
check "the night shift before midnight is 120" has '^1006 .*event +09/03/2026 +22:00 +24:00 +120 ' "$work/day"
check "the bad line's action item" has 'action item .*"09/13/2026 09:00:00" is not a valid date and time in the clock line "I091320260900011003"' "$work/day"
check "the Honour logon and logoff book 09:05-16:45" has '^1003 .*day +09/03/2026 +09:05 +16:45 +460' "$work/day"
check "the Honour event is written" has '^1011 .*event +09/03/2026 +10:00 +12:00 +120 +Training' "$work/day"
check "the unknown Honour logon is an action item" has 'action item .*8: Logon: visitor does not have a corresponding staffno' "$work/day"
# Day rows and week totals: the demo's daily scheme keeps the template's
# 450 minutes (7.5 hours, Monday) as basic and pays the rest as OT1 (its
# first two hours), so each week total is its one worked day.
# Beside the time received, each clocking shows the direction and the rounded
# time its booking used, as the booking recorded them.
"$pendrel" hours --home "$work/site" --date 10/03/2026 --staff 1006 >"$work/next0" 2>&1
check "1001's IN shows its direction and rounded time" has '^1001 .*clocking +09/03/2026 +08:58 .*IN, rounded 08:58, clock 10001$' "$work/day"
check "1001's OUT too" has '^1001 .*clocking +09/03/2026 +17:31 .*OUT, rounded 17:31, clock 10001$' "$work/day"
check "1006's OUT after midnight is on Tuesday" has '^1006 .*clocking +10/03/2026 +06:10 .*OUT, rounded 06:10, clock 10002$' "$work/next0"
check "the clock numbers come from the hardware units" sh -c "grep -Eq '^1001 .*clocking +09/03/2026 +08:58 .*clock 10001$' '$work/day' && grep -Eq '^1006 .*clocking +09/03/2026 +22:00 .*clock 10002$' '$work/day'"
"$pendrel" hours --home "$work/site" --week 09/03/2026 >"$work/week" 2>&1
totals() { # staff, kind (day or week), date, minutes, basic minutes, OT1
  grep -Eq "^$1 .* $2 +$3 .* $4 +hours $5, OT1 $6, OT2 0, OT3 0, morning OT 0\$" "$work/week"
}
check "1001's day: 513 = 450 basic + 63 OT1" totals 1001 day 09/03/2026 513 450 63
check "1001's week total" totals 1001 week 09/03/2026 513 450 63
check "1002's day: 270 + 210 = 480 = 450 + 30" totals 1002 day 09/03/2026 480 450 30
check "1002's week total" totals 1002 week 09/03/2026 480 450 30
check "1003's day: Honour 09:05-16:45 = 460 = 450 + 10" totals 1003 day 09/03/2026 460 450 10
check "1003's week total" totals 1003 week 09/03/2026 460 450 10
check "1007's week total: 480 = 450 + 30" totals 1007 week 09/03/2026 480 450 30
check "1011's week total: the training's 120 is all basic" totals 1011 week 09/03/2026 120 120 0
check "1006's night shift counts for Monday, 22:00-06:10" has '^1006 .*day +09/03/2026 +22:00 +06:10 +490 ' "$work/week"
check "1006's day: 490 = 450 + 40" totals 1006 day 09/03/2026 490 450 40
check "1006's week total" totals 1006 week 09/03/2026 490 450 40
check "1006's Tuesday keeps nothing" sh -c "! grep -Eq '^1006 .*day +10/03/2026' '$work/week'"
# (1012's day, booked by the clock-out after the run's synch list, waits for the next run.)
# Seven of the demo's employees and the NCHD doctor, whose rota the run imported.
check "the week's totals are one row per employee" test "$(grep -Ec '^[0-9]+ .* week +09/03/2026 ' "$work/week")" -eq 8
check "the run reports no failed recalculation" sh -c "! grep -Eq 'has no week|Unable to synch|Error in (ClockingtoTable|Synch Data)' '$work/run1'"
# 1012 clocks in at 08:30 and forgets to clock out: the run's "At" clock-out
# (01:00, to the template's 17:00 on the IN's day) books 08:30-17:00.
check "the server clocks 1012 out at 17:00" sh -c "grep -q 'Signout ready for 1012 at 090320261700' '$work/run1' && grep -Eq '^1012 .*clocking +09/03/2026 +17:00 .*clock -1$' '$work/day'"
check "1012's forgotten clock-out books 08:30-17:00" has '^1012 .*event +09/03/2026 +08:30 +17:00 +510 +Automatic Clock Out' "$work/day"
# 1010's holiday request on Global-Work: the whole Monday from the template,
# the lunch unpaid, and the request gone once booked.
check "the absence job books 1010's holiday" grep -q 'Adding Holiday hours for 1010 on 09/03/2026' "$work/run1"
check "1010's holiday is the template's day" sh -c "grep -Eq '^1010 .*event +09/03/2026 +09:00 +12:30 +210 +Annual Leave, MNT, paid' '$work/day' && grep -Eq '^1010 .*event +09/03/2026 +12:30 +13:00 +30 +Annual Leave, MNT, break, unpaid' '$work/day' && grep -Eq '^1010 .*event +09/03/2026 +13:00 +17:00 +240 +Annual Leave, MNT, paid' '$work/day'"
check "1010's week total: the 450 paid minutes, all basic" totals 1010 week 09/03/2026 450 450 0
check "the booked request is deleted" sh -c "echo 'select count(*) from HolUpd;' | isql-fb -q -user SYSDBA '$work/site/data/global/database.fdb' | tr -dc 0-9 | grep -qx 0"
"$pendrel" hours --home "$work/site" --date 10/03/2026 --staff 1006 >"$work/next" 2>&1
check "the night shift after midnight is 370 (330 basic, 40 overtime)" sh -c "grep -Eq '^1006 .*event +10/03/2026 +00:00 +05:30 +330 ' '$work/next' && grep -Eq '^1006 .*event +10/03/2026 +05:30 +06:10 +40 ' '$work/next'"
"$pendrel" hours --home "$work/site" --date 02/03/2026 --staff 1009 >"$work/logins" 2>&1
check "the controller logins are shown as clockings" has '^1009 .*clocking +02/03/2026 +08:58 ' "$work/logins"
check "the login IN and OUT are booked as hours, the repeat discarded" has '^1009 .*event +02/03/2026 +08:58 ' "$work/logins"
check "1009 is not left clocked in" sh -c "! grep -q 'still clocked in' '$work/logins'"
"$pendrel" hours --home "$work/site" --date 09/03/2026 --csv >"$work/day.csv" 2>"$work/day.err"
check "--csv keeps the note on the date used (9 March, not 3 September) off standard output" \
  grep -qx 'pendrel: using 9 March 2026' "$work/day.err"
check "--csv has a header and the 513 row" sh -c "head -1 '$work/day.csv' | grep -q '^Staff No,Name,Kind' && grep -q '^1001,Margaret Doyle,day,09/03/2026,08:58,17:31,513,' '$work/day.csv'"
check "--csv keeps its columns: the booking's detail is the eighth field" \
  grep -q '^1001,Margaret Doyle,clocking,09/03/2026,08:58,,,"IN, rounded 08:58, clock 10001"$' "$work/day.csv"
check "--csv has the week totals" grep -q '^1001,Margaret Doyle,week,09/03/2026,,,513,"hours 450, OT1 63, OT2 0, OT3 0, morning OT 0"$' "$work/day.csv"
"$pendrel" hours --home "$work/site" --date 02/03/2026 --staff 1009 --csv >"$work/logins.csv" 2>&1
check "1009's week of 02/03: 08:58-17:04 = 486 = 450 + 36" grep -q '^1009,Orla Gallagher,week,02/03/2026,,,486,"hours 450, OT1 36, OT2 0, OT3 0, morning OT 0"$' "$work/logins.csv"

# Totals over the week while 1012's day still waits for its recalculation.
"$pendrel" hours --home "$work/site" --totals --from 09/03/2026 --to 15/03/2026 --csv >"$work/totals1.csv" 2>"$work/totals1.err"
check "--totals has a header of numeric columns" \
  sh -c "head -1 '$work/totals1.csv' | grep -qx 'Staff No,Name,Worked,Basic,OT1,OT2,OT3,Morning OT,Queued Days,Clocked In'"
check "a queued day gives the warning" \
  grep -qx 'pendrel: warning: the totals of 1012 may change: 1 day(s) of the period wait to be recalculated' "$work/totals1.err"
check "and is counted in its row" grep -q '^1012,[^,]*,[0-9.]*,[0-9.]*,[0-9.]*,[0-9.]*,[0-9.]*,[0-9.]*,1,$' "$work/totals1.csv"
check "no warning for who has nothing queued" sh -c "! grep -q 'totals of 1001' '$work/totals1.err'"

export PENDREL_TEST_NOW="10/03/2026 07:10:00"
check "a second run exits 0" sh -c "'$pendrel' run --home '$work/site' --headless --once >'$work/run2' 2>&1"
"$pendrel" hours --home "$work/site" --date 09/03/2026 >"$work/day2" 2>&1
# The clock-out ran after the run's synch list, so 1012's day is split into
# basic and overtime by the next run's; nothing else changes.
check "the second run books nothing more" diff <(grep -Ev 'action item|^1012 |row\(s\)' "$work/day") <(grep -Ev 'action item|^1012 |row\(s\)' "$work/day2")
check "the second run splits 1012's day: 510 = 450 + 60 OT1" sh -c "grep -Eq '^1012 .*event +09/03/2026 +08:30 +16:00 +450 +Automatic Clock Out, SUP' '$work/day2' && grep -Eq '^1012 .*event +09/03/2026 +16:00 +17:00 +60 +Automatic Clock Out, OT1' '$work/day2'"

# Over the week the totals, summed from the day rows, equal the week rows.
"$pendrel" hours --home "$work/site" --week 09/03/2026 --csv >"$work/week.csv" 2>/dev/null
"$pendrel" hours --home "$work/site" --totals --from 09/03/2026 --to 15/03/2026 --csv >"$work/totals2.csv" 2>"$work/totals2.err"
week_rows() { # staff,name,worked,basic,OT1,OT2,OT3,morning OT of each week row
  sed -nE 's/^([^,]*),([^,]*),week,09\/03\/2026,,,([^,]*),"hours ([^,]*), OT1 ([^,]*), OT2 ([^,]*), OT3 ([^,]*), morning OT ([^"]*)"$/\1,\2,\3,\4,\5,\6,\7,\8/p' "$work/week.csv" | sort
}
total_rows() { # the same columns of each employee with a total
  tail -n +2 "$work/totals2.csv" | cut -d, -f1-8 | grep -v ',0,0,0,0,0,0$' | sort
}
check "--totals over the week equals the week rows" diff <(week_rows) <(total_rows)
check "the week rows compared are the demo's" test "$(week_rows | wc -l)" -ge 8
check "1001's week: 513 = 450 + 63" grep -q '^1001,Margaret Doyle,513,450,63,0,0,0,0,$' "$work/totals2.csv"
check "nothing queued once recalculated: no warning" sh -c "! grep -q warning '$work/totals2.err'"
"$pendrel" hours --home "$work/site" --totals --from 09/03/2026 --to 15/03/2026 --decimal --csv --staff 1001 >"$work/decimal.csv" 2>/dev/null
check "--decimal gives hours with two decimals" grep -qx '1001,Margaret Doyle,8.55,7.50,1.05,0.00,0.00,0.00,0,' "$work/decimal.csv"
"$pendrel" hours --home "$work/site" --totals --from 10/03/2026 --to 10/03/2026 --staff 1001 >"$work/tuesday" 2>&1
check "a day without day rows totals 0" has '^1001 +Margaret Doyle +0 +0 +0 +0 +0 +0 +0 *$' "$work/tuesday"
check "the table ends with its period and unit" grep -q '^1 employee(s), 10/03/2026 to 10/03/2026, in minutes.$' "$work/tuesday"
for args in "--totals --from 09/03/2026" "--from 09/03/2026 --to 10/03/2026" "--decimal" \
            "--totals --from 10/03/2026 --to 09/03/2026" "--totals --week 09/03/2026 --from 09/03/2026 --to 10/03/2026"; do
  # shellcheck disable=SC2086
  "$pendrel" hours --home "$work/site" $args >/dev/null 2>&1; rc=$?
  check "hours $args is a usage error" test "$rc" -eq 2
done

# 1001 clocks in on Tuesday morning: an open presence by the period's end.
printf 'I100320260800011001\r\n' >"$work/site/clocks/maindoor.dat"
export PENDREL_TEST_NOW="10/03/2026 09:00:00"
"$pendrel" run --home "$work/site" --headless --once >/dev/null 2>&1
"$pendrel" hours --home "$work/site" --totals --from 09/03/2026 --to 15/03/2026 --csv --staff 1001 >"$work/open.csv" 2>"$work/open.err"
check "an open presence is shown" grep -qx '1001,Margaret Doyle,513,450,63,0,0,0,0,10/03/2026 08:00' "$work/open.csv"
check "and warned of" grep -qx 'pendrel: warning: the totals of 1001 may change: clocked in since 10/03/2026 08:00' "$work/open.err"
"$pendrel" hours --home "$work/site" --totals --from 09/03/2026 --to 09/03/2026 --csv --staff 1001 >"$work/before.csv" 2>"$work/before.err"
check "a presence opened after the period changes nothing of it" sh -c "grep -qx '1001,Margaret Doyle,513,450,63,0,0,0,0,' '$work/before.csv' && ! grep -q warning '$work/before.err'"
# Fixing the day closes the open presence with an OUT of its own, shown as such.
"$pendrel" fixday --home "$work/site" --staff 1001 --date 10/03/2026 >/dev/null 2>&1
"$pendrel" hours --home "$work/site" --date 10/03/2026 --staff 1001 >"$work/fixed" 2>&1
check "the fixed day's OUT shows its direction" has '^1001 .*clocking +10/03/2026 +09:00 .*OUT, rounded 09:00, clock -1$' "$work/fixed"

# An older site: its positions name no access record and record no times.
# The report reads it as it is and says so; the next open of the database
# upgrades it, and the positions booked before keep saying so.
sql() { echo "$2" | isql-fb -q -user SYSDBA "$work/site/data/$1/database.fdb" 2>&1; }
sql employees/emp1 "drop index IDX_INTAKE_BOOKED_RECEIVED; commit; alter table INTAKE_BOOKED drop RECEIVED, drop ROUNDED; commit;" >/dev/null
sql global "drop index IDX_INTAKE_ACCESS_EMPACC; commit; alter table INTAKE_ACCESS_BOOKED drop EMPACC_KEY; commit;" >/dev/null
"$pendrel" hours --home "$work/site" --date 09/03/2026 --staff 1001 >"$work/older" 2>&1; rc=$?
check "an older site's clockings say direction unknown" sh -c "test $rc -eq 0 && grep -Eq '^1001 .*clocking +09/03/2026 +08:58 .*direction unknown, clock 10001$' '$work/older'"
"$pendrel" synch --home "$work/site" add 1001 09/03/2026 >/dev/null 2>&1
"$pendrel" synch --home "$work/site" run >/dev/null 2>&1
cols=$(sql employees/emp1 "select count(*) from rdb\$relation_fields where rdb\$relation_name = 'INTAKE_BOOKED' and rdb\$field_name in ('RECEIVED', 'ROUNDED');" | tr -dc 0-9)
"$pendrel" run --home "$work/site" --headless --once >/dev/null 2>&1
cols=$cols$(sql global "select count(*) from rdb\$relation_fields where rdb\$relation_name = 'INTAKE_ACCESS_BOOKED' and rdb\$field_name = 'EMPACC_KEY';" | tr -dc 0-9)
check "the upgrade adds the columns back" test "$cols" = 21
"$pendrel" hours --home "$work/site" --date 09/03/2026 --staff 1001 >"$work/older2" 2>&1
check "older bookings still say direction unknown" has '^1001 .*clocking +09/03/2026 +17:31 .*direction unknown, clock 10001$' "$work/older2"

"$pendrel" hours --home "$work/site" --staff 4242 >/dev/null 2>"$work/err"; rc=$?
check "an unknown staff number fails" test "$rc" -ne 0
check "and says so" grep -q "there is no employee 4242" "$work/err"
"$pendrel" hours --home "$work/nowhere" >/dev/null 2>&1; rc=$?
check "a folder without a site fails" test "$rc" -ne 0
"$pendrel" hours --home "$work/site" --date 31/02/2026 >/dev/null 2>&1; rc=$?
check "an impossible date is a usage error" test "$rc" -eq 2

if [ "$failures" -ne 0 ]; then echo "$failures check(s) failed"; exit 1; fi
