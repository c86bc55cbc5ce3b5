#!/usr/bin/env bash
# The web application adds a rota period with isql-fb while a server holds
# the web database: the server's job list imports it within a minute, and
# the day's hours are there. The server runs 60 times faster than real time.
set -u
pendrel="$1"
work=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill -KILL "$server" 2>/dev/null; rm -rf "$work"' EXIT
. "$(dirname "$0")/checks.sh"
export PENDREL_TEST_NOW="16/03/2026 18:00:00"

"$pendrel" init --demo "$work/site" >/dev/null
web="$work/site/data/web/database.fdb"
check "the demo site imports from the web database" grep -qx "Used=1" "$work/site/Quintel.ini"
queued() { echo "select count(*) from NCHDWORK;" | isql-fb -q -user SYSDBA "$web" | grep -Eo '[0-9]+' | tail -1; }

PENDREL_TEST_TIME_SCALE=60 "$pendrel" run --home "$work/site" --headless >"$work/run.out" 2>&1 &
server=$!
for _ in $(seq 1 100); do grep -q "Message log" "$work/run.out" && break; sleep 0.1; done
for _ in $(seq 1 60); do [ "$(queued)" = "0" ] && break; sleep 0.5; done
check "the demo's own period is imported" grep -q "7001 [0-9/]* information moved to Sorvane" "$work/run.out"

isql-fb -q -ch UTF8 -user SYSDBA "$web" >"$work/isql.out" 2>&1 <<'SQL'
insert into NCHDHRS (STAFFNO, DDATE, IONCALL, A9, A10, A11) values ('1001', '2026-03-16', 0, 'X', 'X', '½');
insert into NCHDWORK (STAFFNO, DDATE, L5WEEK) values ('1001', '2026-03-16', false);
commit;
SQL
check "isql-fb writes beside the server" test ! -s "$work/isql.out"
for _ in $(seq 1 60); do [ "$(queued)" = "0" ] && break; sleep 0.5; done
check "the server imports the period added meanwhile" test "$(queued)" = "0"
check "and logs it" grep -q "1001 16/03/2026 information moved to Sorvane" "$work/run.out"
kill -TERM "$server"; wait "$server"; server=

"$pendrel" hours --home "$work/site" --staff 1001 --date 16/03/2026 >"$work/hours" 2>/dev/null
check "the day holds the rota's 150 minutes, recalculated" \
  sh -c "grep -Eq ' event +16/03/2026 +09:00 +11:30 +150 +Normal Hours' '$work/hours' && grep -Eq ' day +16/03/2026 +09:00 +11:30 +150 ' '$work/hours'"
exit $((failures > 0))
