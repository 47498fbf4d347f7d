#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up this machine (only what the demo needs), builds everything and runs the program: talvane against a fresh simulated device
# (devsim on a pseudo-terminal) and a fresh SQLite database, on your display or under Xvfb. Before that, a
# short varnox-cli session shows the device answering through the command library.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup-debian.sh --demo
cmake -S . -B build/demo -G Ninja >/dev/null
ninja -C build/demo
bin=$PWD/build/demo/bin

work=$(mktemp -d /tmp/taxcontrol-cli.XXXXXX)
"$bin/devsim" --pty "$work/com1" --fresh --state "$work/device.json" >/dev/null 2>&1 &
devsim_pid=$!
trap 'kill $devsim_pid 2>/dev/null; wait $devsim_pid 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -e "$work/com1" ] && break; sleep 0.1; done

echo "== varnox-cli against a simulated device on $(readlink -f "$work/com1") (port com1)"
VARNOX_COM1="$work/com1" "$bin/varnox-cli" <<'SESSION' || true
device_onlineCmd com1
get_machine_infCmd
get_device_stateCmd
Begin_Init
device_initCmd
User_Enter 开票员
get_user_infCmd
get_tax_infCmd
deliver_invoiceCmd
send_deliver_invCmd
input_invoiceCmd 1
send_current_invCmd
make_normal_invoiceCmd_fuhe 示例客户 办公用品,2,1,20.00,10.00;打印纸,1.5,1,30.00,20.00
get_device_stateCmd
SESSION
kill $devsim_pid 2>/dev/null; wait $devsim_pid 2>/dev/null || true
rm -rf "$work"
trap - EXIT

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat <<'NODISPLAY'
== There is no display here (neither DISPLAY nor WAYLAND_DISPLAY is set), so talvane runs under a virtual
   display (Xvfb) that nobody can see. To see and use its windows, run ./scripts/run-demo.sh again from a
   terminal on the desktop, or from another machine with a display: ssh -X user@this-machine, then the same
   command. Press Ctrl-C to end this run.
NODISPLAY
fi
echo "== talvane (close its window or press Ctrl-C to end)"
exec talvane/demo/run-talvane.sh "$bin"
