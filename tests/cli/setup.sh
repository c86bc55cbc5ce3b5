#!/usr/bin/env bash
# A new site set up with pendrel template, scheme, codes and clocks: what is
# written reads back the same (show | add round-trips), a file with bad lines
# names each of them and writes nothing, what employees or schemes use is not
# removed, and the clock lists stay without gaps.
set -u
pendrel="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/checks.sh"
has() { grep -Eq -- "$1" "$2"; }
site="$work/site"
p() { "$pendrel" "$1" --home "$site" "${@:2}"; }
fails() { # expected exit code, output file, command...
  local code="$1" out="$2"; shift 2
  "$@" >"$out" 2>&1
  test $? -eq "$code"
}

export PENDREL_TEST_NOW="10/03/2026 07:00:00"
"$pendrel" init "$site" >/dev/null

# --- codes ---
check "pay codes are added" sh -c "'$pendrel' codes --home '$site' paycodes add BASIC 'Basic Hours' --default >/dev/null &&
  '$pendrel' codes --home '$site' paycodes add OT1 'Time and a Half' --rate 150 >/dev/null &&
  '$pendrel' codes --home '$site' paycodes add MOP 'Machine Operator' >/dev/null"
check "a second default is refused" fails 1 "$work/err" p codes paycodes add DEF Other --default
check "naming the default there is" has '^pendrel: --default: "BASIC" is the default pay code already$' "$work/err"
check "a pay code taken is refused" fails 1 "$work/err" p codes paycodes add ot1 Other
check "and named" has 'CODE: there already is a pay code "ot1"' "$work/err"
check "a bad rate is a usage error" fails 2 "$work/err" p codes paycodes add X Y --rate lots
check "an area is added" sh -c "'$pendrel' codes --home '$site' areas add 1 Production | grep -qx 'Added area 1 Production.'"
check "an area number taken is refused" fails 1 "$work/err" p codes areas add 1 Office
p codes paycodes list >"$work/list"
check "paycodes list shows rate and default" has '^BASIC +Basic Hours +100 +yes$' "$work/list"
check "and the others" has '^OT1 +Time and a Half +150$' "$work/list"

# --- templates ---
cat >"$work/t.txt" <<'EOF'
week Days
day Monday-Friday 09:00 17:00 450
event 09:00 12:30 Work
event 12:30 13:00 Lunch unpaid break class=Break
event 13:00 17:00 Work paycode=MOP
week "Late shift"
day Monday-Thursday 22:00 06:00 450
event 22:00 06:00 Work
cycle Days 05/01/2026 7 Days
cycle Rota 05/01/2026 14 Days "Late shift"
EOF
check "templates are added" sh -c "'$pendrel' template --home '$site' add '$work/t.txt' | grep -q 't.txt: 2 week template(s) and 2 cycle(s) written.'"
p template list >"$work/list"
check "list shows weeks and cycles" sh -c "grep -Eq '^Days +week +5 working day\(s\), 2250 minutes a week$' '$work/list' && grep -Eq '^Rota +cycle +from 05/01/2026, 14 days: Days, Late shift$' '$work/list'"
p template show Days >"$work/days.txt"
check "show prints the week and the cycle of the name" sh -c "grep -qx 'week Days' '$work/days.txt' && grep -qx 'cycle Days 05/01/2026 7 Days' '$work/days.txt' && grep -qx 'event 13:00 17:00 Work paycode=MOP' '$work/days.txt' && grep -qx 'day Saturday-Sunday off' '$work/days.txt' && grep -qx 'day Monday-Friday 09:00 17:00 450' '$work/days.txt'"
check "adding what show printed is refused: the names exist" fails 1 "$work/err" p template add "$work/days.txt"
check "and says how to change it" has 'days.txt:1: week: there already is a week template "Days" \(pendrel template add --replace changes it\)' "$work/err"
check "add --replace of what show printed" sh -c "'$pendrel' template --home '$site' add --replace '$work/days.txt' >/dev/null"
p template show Days >"$work/days2.txt"
check "shows the same again" cmp -s "$work/days.txt" "$work/days2.txt"
printf 'cycle Days 12/01/2026 7 Days\n' >"$work/cycle.txt"
check "a cycle replaced alone" sh -c "'$pendrel' template --home '$site' add --replace '$work/cycle.txt' >/dev/null"
check "keeps its week" sh -c "'$pendrel' template --home '$site' show Days | grep -qx 'cycle Days 12/01/2026 7 Days' && '$pendrel' template --home '$site' show Days | grep -qx 'week Days'"
p template show "late shift" >"$work/late.txt"
check "a quoted name and a night shift round-trip" sh -c "grep -qx 'week \"Late shift\"' '$work/late.txt' && grep -qx 'day Monday-Thursday 22:00 06:00 450' '$work/late.txt'"

cat >"$work/bad.txt" <<'EOF'
week Nights
day Monday 22:00 6:75 450
event 22:00 02:00 Work
event 01:00 06:00 Work
day Friday 09:00 17:00 480
event 09:00 17:00 Work paycode=NOPE
cycle Nights 05/01/2026 7 Night
EOF
p template list >"$work/before"
check "a file with bad lines fails" fails 1 "$work/err" p template add "$work/bad.txt"
check "the bad time is named with its line" has 'bad.txt:2: day end: "6:75" is not a time hh:nn' "$work/err"
check "the unknown pay code is named" has 'bad.txt:6: paycode: there is no pay code "NOPE"' "$work/err"
check "the unknown week of the cycle is named" has 'bad.txt:7: cycle week 1: there is no week template "Night"' "$work/err"
check "it says nothing was written" has 'nothing was written$' "$work/err"
p template list >"$work/after"
check "and nothing was" cmp -s "$work/before" "$work/after"
printf 'week Overlap\nday Monday 09:00 17:00 450\nevent 09:00 13:00 Work\nevent 12:00 17:00 Work\n' >"$work/overlap.txt"
check "overlapping events are refused" fails 1 "$work/err" p template add "$work/overlap.txt"
check "naming both" has 'overlap.txt:4: event: Work 12:00-17:00 overlaps Work 09:00-13:00 on Monday' "$work/err"
check "a missing file is refused" fails 1 "$work/err" p template add "$work/none.txt"
check "an unknown action is a usage error" fails 2 "$work/err" p template frobnicate
check "--replace belongs to add" fails 2 "$work/err" p template remove Days --replace

# --- schemes ---
cat >"$work/s.txt" <<'EOF'
scheme Standard
ot1-hours 2
ot2-hours 1
ot1-code OT1
round-ot-rule up
EOF
check "a scheme is added" sh -c "'$pendrel' scheme --home '$site' add '$work/s.txt' >/dev/null"
p scheme show standard >"$work/scheme.txt"
check "show prints every setting" sh -c "grep -Eqx 'ot1-code +OT1' '$work/scheme.txt' && grep -Eqx 'ot2-code +-' '$work/scheme.txt' && grep -Eqx 'round-ot-rule +Up' '$work/scheme.txt' && grep -Eqx 'calculate +yes' '$work/scheme.txt'"
check "and add --replace reads it back" sh -c "'$pendrel' scheme --home '$site' add --replace '$work/scheme.txt' >/dev/null && '$pendrel' scheme --home '$site' show Standard | cmp -s - '$work/scheme.txt'"
printf 'scheme Weekly\not1-hours x\nper-day perhaps\not2-code OT9\n' >"$work/bad-scheme.txt"
check "a bad scheme fails" fails 1 "$work/err" p scheme add "$work/bad-scheme.txt"
check "each bad setting is named" sh -c "grep -q 'bad-scheme.txt:2: ot1-hours: \"x\" is not a number of hours' '$work/err' && grep -q 'bad-scheme.txt:3: per-day: \"perhaps\" is neither yes nor no' '$work/err' && grep -q 'bad-scheme.txt:1: ot2-hours: scheme \"Weekly\" needs a value' '$work/err' && grep -q 'bad-scheme.txt:1: ot2-code: there is no pay code \"OT9\"' '$work/err'"
check "and nothing is written" sh -c "! '$pendrel' scheme --home '$site' list | grep -q Weekly"

# --- in use ---
printf 'Staff No,First Name,Last Name,Card,Database,Template,Scheme,Department,Pay Code,Start Date\n5001,Ann,Lee,,,Days,Standard,Production,MOP,\n' >"$work/staff.csv"
check "an employee on them is imported" sh -c "'$pendrel' staff --home '$site' import '$work/staff.csv' >/dev/null"
check "its template is not removed" fails 1 "$work/err" p template remove days
check "naming the employee" has 'template: "days" is the template of employee\(s\) 5001' "$work/err"
check "a week a cycle uses is not removed" fails 1 "$work/err" p template remove "Late shift"
check "naming the cycle" has 'week template "Late shift" is used by cycle\(s\) ROTA' "$work/err"
check "its scheme is not removed" fails 1 "$work/err" p scheme remove Standard
check "naming the employee" has 'scheme: "Standard" is the scheme of employee\(s\) 5001' "$work/err"
check "its pay code is not removed" fails 1 "$work/err" p codes paycodes remove MOP
check "a code a scheme hands out is not removed" fails 1 "$work/err" p codes paycodes remove OT1
check "naming the scheme" has '"OT1" is handed out by scheme\(s\) Standard' "$work/err"
check "its area is not removed" fails 1 "$work/err" p codes areas remove production
check "a cycle nobody uses is removed" sh -c "'$pendrel' template --home '$site' remove Rota | grep -qx 'Removed template Rota.'"
check "and then its week" sh -c "'$pendrel' template --home '$site' remove 'Late shift' >/dev/null"
check "which is gone" fails 1 "$work/err" p template show "Late shift"
check "removing it again names it" has 'there is no template "Late shift"' "$work/err"
check "the changes are in the audit log" sh -c "'$pendrel' audit --home '$site' --date 10/03/2026 | grep -qi 'TTplWeek'"

# --- clocks ---
mkdir -p "$work/clocks"
for n in A B C; do
  check "clock $n is added" sh -c "'$pendrel' clocks --home '$site' add 'Door $n' '$work/clocks/$n.dat' >/dev/null"
done
check "a network clock" sh -c "'$pendrel' clocks --home '$site' add Gate '$work/clocks/gate.dat' --layout network --read-year >/dev/null"
check "a folder that does not exist is refused" fails 1 "$work/err" p clocks add Far "$work/nowhere/x.dat"
check "naming the folder" has "PATH: the folder of $work/nowhere/x.dat does not exist" "$work/err"
check "a name taken is refused" fails 1 "$work/err" p clocks add "door a" "$work/clocks/other.dat"
check "a file read already is refused" fails 1 "$work/err" p clocks add Other "$work/clocks/A.dat"
check "a relative path is refused" fails 1 "$work/err" p clocks add Rel clocks/x.dat
check "a site file is refused" fails 1 "$work/err" p clocks add Ini "$site/Quintel.ini"
check "an unknown layout is a usage error" fails 2 "$work/err" p clocks add X "$work/clocks/x.dat" --layout serial
check "the middle one is removed" sh -c "'$pendrel' clocks --home '$site' remove 'door b' | grep -q '^Removed clock file Door B'"
p clocks list >"$work/list"
check "the list keeps the order, without B" sh -c "test \$(grep -c '^Door\|^Gate' '$work/list') -eq 3 && grep -Eq '^Gate +$work/clocks/gate.dat +network +yes$' '$work/list' && ! grep -q 'Door B' '$work/list'"
check "Quintel.ini has no gap" sh -c "grep -qx 'Location2=$work/clocks/gate.dat' '$site/Quintel.ini' && ! grep -q '^Location3=' '$site/Quintel.ini' && grep -qx 'Physical2=True' '$site/Quintel.ini'"
check "an Honour file is added" sh -c "'$pendrel' clocks --home '$site' --honour add Reception '$work/clocks/honour.ini' >/dev/null"
check "it is listed with --honour only" sh -c "'$pendrel' clocks --home '$site' --honour list | grep -q '^Reception' && ! '$pendrel' clocks --home '$site' list | grep -q Reception"
check "and removed" sh -c "'$pendrel' clocks --home '$site' --honour remove Reception >/dev/null && ! grep -qi '^Location0=.*honour' '$site/Quintel.ini'"
check "a missing entry is named" fails 1 "$work/err" p clocks remove Nope
check "a folder that is not a site is refused" fails 1 "$work/err" "$pendrel" clocks --home "$work/clocks" list

if [ "$failures" -ne 0 ]; then echo "$failures check(s) failed"; exit 1; fi
