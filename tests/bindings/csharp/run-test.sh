#!/usr/bin/env bash
# The C# binding's test: the header's layout as header_layout.exe (built for
# i686 Windows) prints it under Wine, then Mono's checks of the binding
# against that table and the header.
#   run-test.sh WINE_RUN HEADER_LAYOUT_EXE MONO HEADER WORK_DIR TEST_EXE...
set -euo pipefail
wine_run=$1 layout=$2 mono=$3 header=$4 work=$5
shift 5
mkdir -p "$work"
table=$work/header-layout.txt
if ! "$wine_run" "$layout" >"$table" 2>/dev/null </dev/null; then
  echo "header_layout.exe failed:"
  cat "$table"
  exit 1
fi
for test_exe in "$@"; do
  echo "== $(basename "$test_exe")"
  "$mono" "$test_exe" "$table" "$header"
done
