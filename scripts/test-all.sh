#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up a fresh Debian machine and runs every test: the full build with warnings as errors, the library,
# simulator and program tests again under AddressSanitizer + UndefinedBehaviorSanitizer, the database tests against a
# real PostgreSQL server, a short fuzzing run over the answer parsing, and the Debian packages installed and tried.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

./scripts/setup-debian.sh

step() { printf '\n=== %s ===\n' "$*"; }

step "source format"
# The kernel module follows the kernel's own style and is left out.
git ls-files '*.cpp' '*.h' ':!vexa62/*' | xargs clang-format --dry-run -Werror
# Every source names its licence (scripts/add-spdx-tags.sh adds the tags).
scripts/add-spdx-tags.sh --check

step "build (warnings as errors)"
cmake -S . -B build/ci -G Ninja -DWARNINGS_AS_ERRORS=ON >/dev/null
ninja -C build/ci -j "$jobs"

step "PostgreSQL on loopback"
eval "$(scripts/start-postgres.sh)"
trap 'scripts/stop-postgres.sh' EXIT

step "tests"
(cd build/ci && ctest --output-on-failure -j "$jobs" --timeout 600)

step "library, simulator and program tests under ASan + UBSan"
cmake -S . -B build/asan -G Ninja -DWARNINGS_AS_ERRORS=ON -DSANITIZE=ON >/dev/null
ninja -C build/asan -j "$jobs"
# Leaks inside the system's font and graphics libraries are theirs, not ours: scripts/lsan.supp names them.
(cd build/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$root/scripts/lsan.supp":print_suppressions=0 \
  ctest --output-on-failure -j "$jobs" -L 'varnox|devsim|integration|talvane|layout|brevink' --timeout 600)

step "fuzzing the answer parsing"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DBUILD_FUZZERS=ON -DSANITIZE=ON -DBUILD_GUI=OFF >/dev/null
families="1 2 3 4 5 6"
ninja -C build/fuzz answer_parsing_fuzz $(for f in $families; do echo command_answer_fuzz_$f; done)
# About half the time on the framing, the rest shared by the six command families' parsers.
fuzz_seconds=${FUZZ_SECONDS:-30}
family_seconds=$(( fuzz_seconds / 12 > 0 ? fuzz_seconds / 12 : 1 ))
fuzz() { # target corpus-folder seconds
  local corpus
  corpus=$(mktemp -d)
  cp "$2"/* "$corpus"/
  (cd "$corpus" && "$root/build/fuzz/bin/$1" -max_total_time="$3" -max_len=3000 -print_final_stats=0 "$corpus" 2>&1 \
    | tail -n 2)
  rm -rf "$corpus"
}
fuzz answer_parsing_fuzz varnox/fuzz/corpus $(( fuzz_seconds - 6 * family_seconds ))
for f in $families; do
  fuzz command_answer_fuzz_$f varnox/fuzz/family_corpus/$f "$family_seconds"
done

step "Debian packages: build, install, run, remove"
# Last, because it installs into /usr for a while; it removes everything it installed again.
scripts/test-packages.sh build/ci

step "all tests passed"
