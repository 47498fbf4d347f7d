#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A day of trading under faults: the soak driver (talvane_soak_driver) issues COUNT invoices against devsim -
# mostly normal ones, some returns, some voids and a declaration half-way - while this script switches random
# devsim faults on and off (noise, WT, gaps, a cut line) and now and then kills the driver with SIGKILL and starts
# it again. At the end the device's records and the database must agree invoice for invoice (scripts/soak_check.py).
#
#   scripts/soak.sh [-n COUNT] [-s SEED] BUILD_DIR      (default 10000 invoices, seed 1)
#
# Builds nothing: BUILD_DIR must hold devsim and talvane_soak_driver. The same seed makes the same choices of
# faults, pauses and operations (the timing of the machine still decides where a fault or a kill lands).
# Prints the counts (invoices, returns, voids, declarations, faults by kind, kills, errors shown) and the wall time
# per invoice; exits 1 when the check finds a difference or the driver cannot finish, keeping the folder.
set -uo pipefail

usage() {
  echo "usage: $0 [-n COUNT] [-s SEED] BUILD_DIR" >&2
  exit 2
}

count=10000 seed=1
while [[ $# -gt 0 && "$1" == -* ]]; do
  case "$1" in
    -n) [[ "${2:-}" =~ ^[1-9][0-9]*$ ]] || usage; count="$2"; shift 2 ;;
    -s) [[ "${2:-}" =~ ^[0-9]+$ ]] || usage; seed="$2"; shift 2 ;;
    *) usage ;;
  esac
done
[[ $# -eq 1 ]] || usage
build=$(cd "$1" && pwd) || usage
here=$(cd "$(dirname "$0")" && pwd)
found() { find "$build" -name "$1" -type f -perm -u+x | sort | head -n 1; }
devsim=$(found devsim)
driver=$(found talvane_soak_driver)
[[ -x "$devsim" && -x "$driver" ]] || { echo "devsim or talvane_soak_driver not found under $build" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/soak.XXXXXX")
sim_pid="" driver_pid=""
cleanup() {
  [[ -n "$driver_pid" ]] && kill -KILL "$driver_pid" 2>/dev/null
  [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  if [[ "${keep:-0}" -eq 0 ]]; then rm -rf "$work"; else echo "kept $work" >&2; fi
}
trap cleanup EXIT
export QT_QPA_PLATFORM=offscreen
RANDOM=$seed

ctl() { "$devsim" --ctl "$work/control" "$@" >/dev/null 2>&1; }

"$devsim" --pty "$work/link" --control "$work/control" --state "$work/state.json" --fresh >"$work/devsim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do [[ -S "$work/control" && -e "$work/link" ]] && break; sleep 0.1; done
[[ -S "$work/control" ]] || { keep=1; echo "devsim did not start" >&2; exit 1; }

# Stock for the whole run: before the device takes its rolls, the tax office puts segments of up to ten rolls of
# 100 numbers on the user card, each under a code of its own; the demo card's own 150 numbers are used first.
reels=$(( (count + 99) / 100 ))
for ((segment = 0; segment * 10 < reels; ++segment)); do
  n=$(( reels - segment * 10 < 10 ? reels - segment * 10 : 10 ))
  ctl card segment "$(printf '1100061320%010d' $((segment + 3)))" 1 $((n * 100)) $n \
    || { keep=1; echo "could not add rolls" >&2; exit 1; }
done
folder="$work/talvane"
"$driver" --folder "$folder" --port "$work/link" --init >"$work/init.log" 2>&1 \
  || { keep=1; cat "$work/init.log" >&2; echo "the initialisation failed" >&2; exit 1; }
# A declaration needs a period that ended before today: the period began on the day of initialisation.
ctl clock advance 2

declare -A faults=()
kills=0 starts=0 failures=0
log="$work/driver.log"
start_driver() {
  starts=$((starts + 1))
  echo "=== start $starts" >>"$log"
  "$driver" --folder "$folder" --port "$work/link" --count "$count" --seed "$seed" \
    --declare-at $((count / 2)) >>"$log" 2>&1 &
  driver_pid=$!
}
# A killed program is started again at once: the device may still be answering the killed one, and the new
# program must drain or fence that answer off rather than take it for its own.
restart_after_kill() {
  kill -KILL "$driver_pid"
  wait "$driver_pid" 2>/dev/null
  kills=$((kills + 1))
  start_driver
}
# Sleeps a random time from $1 to $2 tenths of a second; ends early when the driver ends.
pause() {
  local tenths=$(($1 + RANDOM % ($2 - $1 + 1)))
  for ((t = 0; t < tenths; ++t)); do
    kill -0 "$driver_pid" 2>/dev/null || return
    sleep 0.1
  done
}
fault() { faults[$1]=$((${faults[$1]:-0} + 1)); }
# The next event (0-4 a fault, 5-6 quiet, 7 a kill) from a shuffled deck of all eight, so that every kind comes
# within the first eight events even of a short run.
deck=()
draw() {
  if [[ ${#deck[@]} -eq 0 ]]; then
    deck=(0 1 2 3 4 5 6 7)
    for ((i = 7; i > 0; --i)); do
      j=$((RANDOM % (i + 1))) t=${deck[i]}
      deck[i]=${deck[j]} deck[j]=$t
    done
  fi
  event=${deck[0]}
  deck=("${deck[@]:1}")
}

began=$(date +%s.%N)
start_driver
# Faults come often and last a moment: an unpaced invoice takes some 15 ms, so that even a short run meets each
# kind of fault several times.
while :; do
  pause 1 6
  if ! kill -0 "$driver_pid" 2>/dev/null; then
    wait "$driver_pid"
    status=$?
    driver_pid=""
    ctl fault clear
    ctl line up
    [[ $status -eq 0 ]] && break
    failures=$((failures + 1))
    # A driver that cannot go online or gives up is started again, a few times.
    ((failures > 20)) && { keep=1; echo "the driver failed $failures times; see $log" >&2; exit 1; }
    start_driver
    continue
  fi
  # A cut that has not fired by the end of its pause is taken back, so that it cannot cut the line later with nobody
  # to join it again.
  draw
  case $event in
    0) fault noise; ctl fault noise on $((1 + RANDOM % 8)); pause 2 8; ctl fault noise off ;;
    1) fault wt; ctl fault wt on $((1 + RANDOM % 3)); pause 2 8; ctl fault wt off ;;
    2) fault gap; ctl fault gap on $((100 + RANDOM % 900)); pause 2 8; ctl fault gap off ;;
    3) fault cutans; ctl fault cutans once $((RANDOM % 40 - 1)); pause 2 10; ctl fault cutans off; ctl line up ;;
    4) fault cutreq; ctl fault cutreq once $((RANDOM % 40)); pause 2 10; ctl fault cutreq off; ctl line up
       # The library waits out its timeout on a request the device never saw; the clerk restarts the program.
       if kill -0 "$driver_pid" 2>/dev/null; then
         restart_after_kill
       fi ;;
    5 | 6) ;;
    7) if kill -0 "$driver_pid" 2>/dev/null; then
         restart_after_kill
       fi ;;
  esac
done
ended=$(date +%s.%N)

"$devsim" --ctl "$work/control" state >"$work/state-answer.json" 2>&1
python3 "$here/soak_check.py" "$work/state-answer.json" "$folder/talvane.db"
check=$?

success='^MESSAGE [a-z]*: (开票成功|废票成功!|处理成功|申报成功)$'
echo "operations tried: $(grep -c '^OP invoice' "$log") invoices, $(grep -c '^OP return' "$log") returns," \
  "$(grep -c '^OP void' "$log") voids, $(grep -c '^OP declaration' "$log") declarations," \
  "$(grep -c '^OP roll' "$log") rolls entered"
fault_line=""
for kind in noise wt gap cutans cutreq; do fault_line+=" $kind ${faults[$kind]:-0}"; done
echo "faults injected:$fault_line; kills $kills; driver starts $starts (failed runs $failures)"
echo "errors shown: $(grep '^MESSAGE' "$log" | grep -Evc "$success")"
grep '^MESSAGE' "$log" | grep -Ev "$success" | sort | uniq -c | sort -rn | head -n 12 | sed 's/^/  /'
awk -v b="$began" -v e="$ended" -v n="$count" \
  'BEGIN { printf "wall time %.1f s for %d invoices: %.1f ms per invoice\n", e - b, n, (e - b) * 1000 / n }'
[[ $check -eq 0 ]] || keep=1
exit $check
