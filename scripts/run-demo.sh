#!/usr/bin/env bash
# Sets up this machine, builds everything and runs a live session: a fresh simulated device on a
# pseudo-terminal, driven through the command library by varnox-cli.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup-debian.sh
cmake -S . -B build/demo -G Ninja >/dev/null
ninja -C build/demo
bin=$PWD/build/demo/bin

work=$(mktemp -d /tmp/taxcontrol-demo.XXXXXX)
"$bin/devsim" --pty "$work/com1" --fresh --state "$work/device.json" --control "$work/control" >"$work/devsim.log" 2>&1 &
devsim_pid=$!
trap 'kill $devsim_pid 2>/dev/null; wait $devsim_pid 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -e "$work/com1" ] && break; sleep 0.1; done

export VARNOX_COM1="$work/com1"
echo "simulated device on $(readlink -f "$work/com1") (port com1)"
"$bin/varnox-cli" device_onlineCmd com1
