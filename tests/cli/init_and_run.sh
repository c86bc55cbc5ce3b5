#!/usr/bin/env bash
# Drives the pendrel program as an administrator would: create a site, run
# the server on it twice, refuse a folder that is not a site.
set -u
pendrel="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() { # description, then the command
  local what="$1"; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

check "init creates a site" "$pendrel" init "$work/site" >/dev/null
check "the site has its INI files" test -f "$work/site/Quintel.ini" -a -f "$work/site/shared/global.ini"
check "run --once exits 0" "$pendrel" run --home "$work/site" --headless --once >/dev/null
day=$(date +%Y/%m/%d)
check "the first run writes the day's 0.log" test -s "$work/site/logs/$day/0.log"
check "a second run the same day" "$pendrel" run --home "$work/site" --headless --once >/dev/null
check "the second run writes 1.log" test -s "$work/site/logs/$day/1.log"
check "init again on a site keeps it" "$pendrel" init "$work/site" >/dev/null

mkdir "$work/foreign" && echo notes > "$work/foreign/notes.txt"
"$pendrel" init "$work/foreign" >/dev/null 2>"$work/err"; rc=$?
check "init refuses a folder that is not a site" test "$rc" -ne 0
check "the refusal names the folder" grep -q "$work/foreign" "$work/err"
check "the refused folder is untouched" test ! -e "$work/foreign/Quintel.ini"

"$pendrel" run --home "$work/nowhere" --once >/dev/null 2>&1; rc=$?
check "run refuses a folder without a site" test "$rc" -ne 0

for args in "--help" "--version" "init --help" "init --version" "run --help" "run --version"; do
  check "pendrel $args" "$pendrel" $args >/dev/null
done
"$pendrel" frobnicate >/dev/null 2>&1; rc=$?
check "an unknown command is a usage error" test "$rc" -eq 2

exit $((failures > 0))
