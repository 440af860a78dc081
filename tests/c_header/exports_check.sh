#!/usr/bin/env bash
# The shared library exports exactly the functions and variables that the public
# headers mark HN_EXPORT: nothing missing, nothing C++ or third-party leaking.
set -euo pipefail
lib=$1 include=$2
declared=$(grep -h '^HN_EXPORT' "$include"/*.h | sed -E 's/\(.*//; s/[;[].*//; s/.*[ *]([A-Za-z_][A-Za-z0-9_]*)[[:space:]]*$/\1/' | sort -u)
exported=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort -u)
if [ "$declared" != "$exported" ]; then
  diff <(echo "$declared") <(echo "$exported") | sed 's/^</declared, not exported:/; s/^>/exported, not declared:/' | grep ':' >&2
  exit 1
fi
echo "$(echo "$exported" | wc -l) symbols, all declared"
