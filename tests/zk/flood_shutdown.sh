#!/usr/bin/env bash
# A unit that answers every command (but CONNECT) with data without end, and
# the server asked to stop (SIGTERM) while it sets that unit's clock: the
# server ends within two seconds, memory stays flat, and the unit's error
# line names the cause.
set -u
pendrel="$1"
unitsim="$2"
work=$(mktemp -d)
unit_pid=""
server=""
cleanup() {
  [ -n "$server" ] && kill -KILL "$server" 2>/dev/null
  [ -n "$unit_pid" ] && kill "$unit_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "$0")/../cli/checks.sh"

site="$work/site"
"$pendrel" init --demo "$site" >/dev/null || { echo "FAILED: init --demo"; exit 1; }
# The clock-import run reads the unit's clockings first; the daily unit
# clock job runs on the pass's minute tick. Debug mode logs each job's
# attempt to connect, whichever of them meets the flood.
sed -i 's/^synchTime=.*/synchTime=00:00:00\r/; s/^Debug=.*/Debug=1\r/' "$site/Quintel.ini"

"$unitsim" zk --port 0 --profile flood --records 5 --pid-file "$work/unit.pid" >"$work/unit.out" 2>&1 &
for _ in $(seq 1 50); do [ -s "$work/unit.pid" ] && break; sleep 0.1; done
unit_pid=$(cat "$work/unit.pid" 2>/dev/null)
port=$(grep -o '127.0.0.1:[0-9]*' "$work/unit.out" | cut -d: -f2)
check "the flooding unit runs" test -n "$unit_pid" -a -n "$port"
isql-fb -q -user SYSDBA "$site/data/global/database.fdb" >/dev/null <<SQL
delete from BioUnits;
delete from IndianUnits;
insert into BioUnits (CLOCKID, AIPADDRESS, APORT, ANAME, ONLINE, ATYPE) values (901, '127.0.0.1', '$port', 'Flood', 'YES', 'A12');
commit;
SQL

stop_during_flood() { # tcp|udp
  local transport=$1
  printf '[ZK]\r\nTransport=%s\r\n' "$transport" >"$site/shared/bio.ini"
  # The clocks are set once a day: each run here is the day's first.
  sed -i '/^UnitSynchLastDay=/d' "$site/Quintel.ini"
  "$pendrel" run --home "$site" --headless --once >"$work/run.out" 2>&1 &
  server=$!
  local log="" _
  for _ in $(seq 1 300); do
    log=$(sed -n 's/^Message log: //p' "$work/run.out")
    [ -n "$log" ] && grep -q "Attempting to connect to 127.0.0.1:$port" "$log" 2>/dev/null && break
    sleep 0.1
  done
  check "$transport: the server is talking to the unit" grep -q "Attempting to connect to 127.0.0.1:$port" "$log"
  sleep 1.5 # well inside the exchange's own deadline
  local rss_before rss_after
  rss_before=$(awk '/VmRSS/ {print $2}' "/proc/$server/status" 2>/dev/null || echo 0)
  sleep 1
  rss_after=$(awk '/VmRSS/ {print $2}' "/proc/$server/status" 2>/dev/null || echo 0)
  check "$transport: memory stays flat while the unit keeps sending ($rss_before kB, then $rss_after kB)" \
    test "$((rss_after - rss_before))" -lt 8192
  check "$transport: the server is still in the exchange" kill -0 "$server"
  local start took ended rc
  start=$(date +%s%N)
  kill -TERM "$server"
  for _ in $(seq 1 100); do kill -0 "$server" 2>/dev/null || break; sleep 0.05; done
  took=$((($(date +%s%N) - start) / 1000000))
  if kill -0 "$server" 2>/dev/null; then ended=no; else ended=yes; fi
  check "$transport: SIGTERM ends the server within 2 seconds (took $took ms)" test "$ended" = yes -a "$took" -le 2000
  wait "$server"; rc=$?
  server=""
  check "$transport: the server exits 0" test "$rc" -eq 0
  check "$transport: one error line for the unit, -2 with its cause" \
    test "$(grep -c '^! ConnectDevice ErrorNo.=-2, ip= 127.0.0.1 (' "$log")" -eq 1
  check "$transport: the cause is the shut-down" \
    grep -q "^! ConnectDevice ErrorNo.=-2, ip= 127.0.0.1 (stopped for the shut-down: ${transport^^}: " "$log"
  [ "$failures" -gt 0 ] && { echo "--- message log"; cat "$log"; echo "--- run"; cat "$work/run.out"; }
  return 0
}

stop_during_flood tcp
stop_during_flood udp
exit $((failures > 0))
