#!/usr/bin/env bash
# Drives the unitsim tool as the demo does: bad arguments are refused with a
# message, a unit starts on a free port, writes its process id, answers a
# connect over TCP and UDP, and stops on SIGTERM.
set -u
unitsim="$1"
work=$(mktemp -d)
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
failures=0
check() { # description, then the command
  local what="$1"; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
refused() { # expected message, then arguments
  local message="$1"; shift
  "$unitsim" "$@" >/dev/null 2>"$work/err" && return 1
  grep -qF -- "$message" "$work/err"
}

check "a port that is no number" refused '--port "43x" is not a number' zk --port 43x
check "a port above 65535" refused "--port 70000 is above 65535" zk --port 70000
check "an unknown profile" refused 'unknown unit profile "colour"' zk --profile colour
check "an unknown fault" refused 'unknown fault "explode"' zk --fault explode
check "an unknown kind of unit" refused 'the kind of unit is "zk" or "anviz"' suprema
check "--help names the profiles and faults" sh -c "\"$unitsim\" --help | grep -q 'old8a' && \"$unitsim\" --help | grep -q 'udploss'"

"$unitsim" zk --port 0 --records 5 --pid-file "$work/pid" >"$work/out" 2>&1 &
for _ in $(seq 1 50); do [ -s "$work/pid" ] && break; sleep 0.1; done
pid=$(cat "$work/pid" 2>/dev/null)
port=$(grep -o '127.0.0.1:[0-9]*' "$work/out" | cut -d: -f2)
check "the pid file names the process" test -n "$pid" -a -d "/proc/$pid"
check "the chosen port is printed" test -n "$port"
answer() { # tcp|udp: sends CMD_CONNECT and expects ACK_OK
  python3 - "$1" "$port" <<'PY'
import socket, sys
kind, port = sys.argv[1], int(sys.argv[2])
connect = bytes.fromhex('e80317fc00000000')
if kind == 'tcp':
    s = socket.create_connection(('127.0.0.1', port), timeout=2)
    s.sendall(bytes.fromhex('5050827d08000000') + connect)
    reply = s.recv(64)[8:]
else:
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.settimeout(2)
    s.sendto(connect, ('127.0.0.1', port))
    reply = s.recvfrom(64)[0]
sys.exit(0 if reply[:2] == bytes.fromhex('d007') else 1)
PY
}
check "it answers a connect over TCP" answer tcp
check "it answers a connect over UDP" answer udp
kill "$pid"
for _ in $(seq 1 50); do [ -d "/proc/$pid" ] || break; sleep 0.1; done
check "SIGTERM stops it" test ! -d "/proc/$pid"
pid=""

[ "$failures" -eq 0 ]
