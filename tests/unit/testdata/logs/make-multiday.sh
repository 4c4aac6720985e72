#!/bin/bash
# Makes multiday.log, the log of several days that the filter and timeline
# tests read, from the fixtures of real runs (make-fixtures.sh): each run's
# lines moved to another day and hour, their minutes and seconds kept.
#   tests/unit/testdata/logs/make-multiday.sh
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
# day and hour, then the run.
runs=(
  "2026-12-21 09 calls.log"
  "2026-12-21 18 failures.log"
  "2026-12-22 10 interleaved.log"
  "2026-12-23 22 failures.log"
  "2026-12-23 23 unfinished.log"
)
: >multiday.log
for r in "${runs[@]}"; do
  set -- $r
  LC_ALL=C sed -E "s/^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:/$1 $2:/" "$3" >>multiday.log
done
