#!/usr/bin/env bash
# Drives the pendrel program as an administrator would: create a site, run
# the server on it twice, refuse a folder that is not a site.
set -u
pendrel="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
quiet() { "$@" >/dev/null 2>&1; }
. "$(dirname "$0")/checks.sh"

check "init creates a site" quiet sh -c "umask 022; exec '$pendrel' init '$work/site'"
# The databases and INI files hold passwords: nothing init makes is for others.
check "init makes its folders 0750, whatever the umask" test -z "$(find "$work/site" -type d ! -perm 0750)"
check "init makes its files 0640, databases included" test -z "$(find "$work/site" -type f ! -perm 0640)"
check "and the databases are among them" test -n "$(find "$work/site" -name '*.fdb' -perm 0640)"
check "the site has its INI files" test -f "$work/site/Quintel.ini" -a -f "$work/site/shared/global.ini"
check "run --once exits 0" quiet "$pendrel" run --home "$work/site" --headless --once
day=$(date +%Y/%m/%d)
check "the first run names the day's 0.log" test -f "$work/site/logs/$day/0.log"
ddmmyyyy=$(date +%d%m%Y)
check "the run keeps its messages in its log" grep -q "Fp clocks skips" "$work/site/logs/$day/0.log"
check "a second run the same day" quiet "$pendrel" run --home "$work/site" --headless --once
check "the second run writes 1.log" test -f "$work/site/logs/$day/1.log"
check "no private folder is left behind" test -z "$(ls -A "$work/site/main")"
check "init again on a site keeps it" quiet "$pendrel" init "$work/site"

logs_before=$(ls "$work/site/logs/$day" | wc -l)
"$pendrel" run --home "$work/site" --once --short-date-format mm/dd/yyyy >/dev/null 2>"$work/err"; rc=$?
check "a wrong short date format is refused" test "$rc" -ne 0
check "a refused start writes no message log" test "$(ls "$work/site/logs/$day" | wc -l)" -eq "$logs_before"
check "the refusal gives the reason" grep -q "Unable to run as date format is incorrect. Current setting mm/dd/yyyy" "$work/err"

# A running server: isql-fb reads the databases it holds, SIGTERM ends it cleanly.
"$pendrel" init --demo "$work/demo" >/dev/null
for db in global central personnel employees/emp1 employees/emp2; do
  check "isql-fb opens data/$db" quiet sh -c "echo 'select count(*) from rdb\$relations;' | isql-fb -q -user SYSDBA '$work/demo/data/$db/database.fdb'"
done
check "isql-fb opens the database list" quiet sh -c "echo 'select count(*) from DBList;' | isql-fb -q -user SYSDBA '$work/demo/shared/dblist/database.fdb'"
"$pendrel" run --home "$work/demo" --headless >"$work/run.out" 2>&1 &
server=$!
for _ in $(seq 1 100); do grep -q "Message log" "$work/run.out" && break; sleep 0.1; done
count=$(echo "select count(*) from t_hrLnk;" | isql-fb -q -user SYSDBA "$work/demo/data/personnel/database.fdb" | tr -dc 0-9)
# Twelve employees and the NCHD doctor.
check "isql-fb reads a database the server holds" test "$count" = "13"
kill -TERM "$server"
for _ in $(seq 1 50); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
wait "$server"; rc=$?
check "SIGTERM ends the server with exit 0" test "$rc" -eq 0
check "the end-of-day files are written on SIGTERM" test -f "$work/demo/shared/timedata/$ddmmyyyy/Time.htm"
shutdown=$(echo "select count(*) from actitems where cast(mmessage as varchar(100)) starting with 'Pendrel shut down at';" |
  isql-fb -q -user SYSDBA "$work/demo/data/central/database.fdb" | tr -dc 0-9)
check "the shut-down is recorded as an action item" test "$shutdown" = "1"

mkdir "$work/foreign" && echo notes > "$work/foreign/notes.txt"
"$pendrel" init "$work/foreign" >/dev/null 2>"$work/err"; rc=$?
check "init refuses a folder that is not a site" test "$rc" -ne 0
check "the refusal names the folder" grep -q "$work/foreign" "$work/err"
check "the refused folder is untouched" test ! -e "$work/foreign/Quintel.ini"

"$pendrel" run --home "$work/nowhere" --once >/dev/null 2>&1; rc=$?
check "run refuses a folder without a site" test "$rc" -ne 0

for args in "--help" "--version" "init --help" "init --version" "run --help" "run --version"; do
  check "pendrel $args" quiet "$pendrel" $args
done
"$pendrel" frobnicate >/dev/null 2>&1; rc=$?
check "an unknown command is a usage error" test "$rc" -eq 2
"$pendrel" hour >/dev/null 2>"$work/err"
check "a mistyped command gets the closest one" grep -q 'unknown command "hour" (did you mean hours?); the commands are' "$work/err"
check "and the list of every command" grep -q "the commands are init, run, " "$work/err"
"$pendrel" frobnicate 2>"$work/err"
check "a command like none gets no guess" test -z "$(grep 'did you mean' "$work/err")"

# Every command's --help names the command in its usage line.
commands=$("$pendrel" --help | sed -n '/^Commands/,/^$/p' | awk 'NR > 1 && NF {print $1}')
check "pendrel --help lists the commands" test "$(echo $commands | wc -w)" -ge 10
for command in $commands; do
  check "pendrel $command --help names $command in its usage line" \
    grep -Eq "^Usage: [^ ]*pendrel $command( |\$)" <("$pendrel" "$command" --help)
done

"$pendrel" hours --home "$work/site" --date 01/04/2026 --week 01/04/2026 >/dev/null 2>"$work/err"; rc=$?
check "hours refuses --date with --week" test "$rc" -eq 2
check "and says which options conflict" grep -q -- "--date and --week cannot be used together" "$work/err"
# A date that reads both ways is echoed, once; one that reads one way is not.
"$pendrel" hours --home "$work/site" --date 03/04/2026 >/dev/null 2>"$work/err"
check "hours echoes the date 03/04/2026 it used" test "$(grep -c '^pendrel: using 3 April 2026$' "$work/err")" -eq 1
"$pendrel" hours --home "$work/site" --date 13/04/2026 >/dev/null 2>"$work/err"
check "hours does not echo 13/04/2026" test -z "$(grep 'using' "$work/err")"

exit $((failures > 0))
