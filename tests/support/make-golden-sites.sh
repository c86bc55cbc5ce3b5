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
