#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cuts the line at every byte of the issuing exchange, in both directions, and checks after each cut that every
# invoice the device sealed is stored exactly once and complete (talvane_issuing_recovery_tests, one position
# per run). A direction ends at the first position past its exchange, where the cut no longer fires.
#
#   scripts/issuing-cut-sweep.sh [-j JOBS] [-r FROM-[TO]] [req|ans ...]   (default: both directions, 4 jobs)
#
# -r runs the positions FROM to TO of each direction named (without TO: up to the end of the exchange), so that a
# long sweep can be split or resumed; without it a direction starts at its first position (-1 for ans, 0 for req).
# A cut request makes the library wait out its 30-second timeout: a full sweep takes hours; more jobs help.
# The test binary is copied when the sweep starts, so rebuilding while it runs does not change what it tests.
# Prints per direction the positions run, passed, failed, and the failing positions; exits 1 on any failure.
set -uo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: $0 [-j JOBS] [-r FROM-[TO]] [req|ans ...]" >&2
  exit 2
}

jobs=4
from="" to=""
while [[ $# -gt 0 && "$1" == -* ]]; do
  case "$1" in
    -j) [[ "${2:-}" =~ ^[1-9][0-9]*$ ]] || usage; jobs="$2"; shift 2 ;;
    -r) [[ "${2:-}" =~ ^(-?[0-9]+)-(-?[0-9]+)?$ ]] || usage
        from="${BASH_REMATCH[1]}" to="${BASH_REMATCH[2]}"
        [[ -z "$to" || $to -ge $from ]] || usage
        shift 2 ;;
    *) usage ;;
  esac
done
directions=("$@")
[[ ${#directions[@]} -eq 0 ]] && directions=(req ans)
for direction in "${directions[@]}"; do
  [[ "$direction" == req || "$direction" == ans ]] || usage
done

build=build/dev
export CCACHE_BASEDIR="$PWD"
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S . -B "$build" -G Ninja -DWARNINGS_AS_ERRORS=ON -DCMAKE_C_COMPILER_LAUNCHER=ccache \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null || exit 1
fi
ninja -C "$build" -j2 talvane_issuing_recovery_tests devsim >/dev/null || exit 1
built=$(find "$build" -name talvane_issuing_recovery_tests -type f -perm -u+x | head -n 1)
[[ -x "$built" ]] || { echo "talvane_issuing_recovery_tests not found under $build" >&2; exit 1; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
binary="$out/talvane_issuing_recovery_tests"
cp "$built" "$binary" || exit 1

# Runs one position; writes pass, fail or beyond into $out/<direction>_<position>.
one() {
  local direction=$1 position=$2 log
  log="$out/${direction}_${position}.log"
  if ISSUING_CUT="$direction:$position" QT_QPA_PLATFORM=offscreen "$binary" \
      --gtest_filter=IssuingCutSweep.OnePosition >"$log" 2>&1; then
    if grep -q "CUT NOT FIRED" "$log"; then echo beyond; else echo pass; fi
  else
    echo fail
  fi >"$out/${direction}_${position}"
}
export -f one
export out binary

status=0
for direction in "${directions[@]}"; do
  passed=0 failed=0 run=0 failures=()
  # -1 (the whole answer, then the cut) belongs to the answer direction only.
  first=$([[ "$direction" == ans ]] && echo -1 || echo 0)
  position=${from:-$first}
  ((position < first)) && position=$first
  done_direction=0
  while [[ $done_direction -eq 0 ]]; do
    batch=()
    for ((k = 0; k < jobs; ++k)); do
      [[ -n "$to" ]] && ((position + k > to)) && break
      batch+=("$((position + k))")
    done
    [[ ${#batch[@]} -eq 0 ]] && break
    printf '%s\n' "${batch[@]}" | xargs -P "$jobs" -I{} bash -c "one $direction {}"
    for p in "${batch[@]}"; do
      case $(cat "$out/${direction}_${p}") in
        pass) passed=$((passed + 1)); run=$((run + 1)) ;;
        fail) failed=$((failed + 1)); run=$((run + 1)); failures+=("$p")
              cp "$out/${direction}_${p}.log" "/tmp/issuing-cut-${direction}-${p}.log" ;;
        beyond) done_direction=1 ;;
      esac
    done
    position=$((position + jobs))
  done
  echo "$direction${from:+ (from ${from}${to:+ to $to})}: $run positions cut, $passed passed, $failed failed${failures:+ (positions ${failures[*]}; logs in /tmp/issuing-cut-$direction-N.log)}"
  [[ $failed -eq 0 ]] || status=1
done
exit $status
