#!/usr/bin/env bash
# Builds the sites the database tests copy their databases from, once per
# test run: a plain site and a demo site made by "pendrel init".
set -euo pipefail
pendrel="$1"
target="$2"
rm -rf "$target"
mkdir -p "$target"
"$pendrel" init "$target/plain" >/dev/null
"$pendrel" init --demo "$target/demo" >/dev/null
# Test data only: without forced writes a commit does not wait for the disk.
# A site made by "pendrel init" keeps them on.
find "$target" -name database.fdb -print0 | while IFS= read -r -d '' file; do
  gfix -write async -user SYSDBA "$file"
done
