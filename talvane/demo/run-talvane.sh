#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs talvane against a fresh simulated device (devsim on a pseudo-terminal) and a fresh SQLite database, on
# the user's display or, without one, under Xvfb. Prints the operator name and password to log in with, and
# how to look at the device from outside (its control socket).
#
#   talvane/demo/run-talvane.sh [BIN_DIR]     (BIN_DIR holds talvane, libvarnox.so, devsim, talvane-createdb)
set -euo pipefail

bin="$(cd "${1:-build/dev/bin}" && pwd)"
for f in talvane libvarnox.so cool.gif report devsim talvane-createdb; do
  [ -e "$bin/$f" ] || { echo "run-talvane: $bin/$f is missing; build first" >&2; exit 1; }
done

work="$(mktemp -d /tmp/talvane-demo.XXXXXX)"
devsim_pid=""
cleanup() {
  if [ -n "$devsim_pid" ]; then kill "$devsim_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

# talvane keeps config.ini and delcare.ini beside its executable, so the demo runs a copy in its own folder.
cp "$bin/talvane" "$bin/cool.gif" "$work/"
cp -P "$bin"/libvarnox.so* "$work/" # talvane loads it by its versioned name, libvarnox.so.0
cp -r "$bin/report" "$work/"

password="$(head -c 9 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 10)"
operator="管理员"
printf '%s\n' "$password" | "$bin/talvane-createdb" --sqlite "$work/talvane.db" --admin "$operator" --config "$work" >/dev/null
# Print jobs become PDF files in the demo folder, so the demo prints without a printer.
printf '\n[print]\nfolder=%s\n' "$work/打印输出" >>"$work/config.ini"
# The layout designer brevink ("发票打印设置") runs beside talvane and finds the same database through its own
# Config.ini: the same section and key, the same connection string.
if [ -e "$bin/brevink" ]; then
  cp "$bin/brevink" "$work/"
  grep -A1 -F '[库房管理系统]' "$work/config.ini" >"$work/Config.ini"
fi

"$bin/devsim" --pty "$work/com1" --fresh --state "$work/devsim.json" --control "$work/control" >"$work/devsim.log" &
devsim_pid=$!
for _ in $(seq 50); do [ -e "$work/com1" ] && [ -e "$work/control" ] && break; sleep 0.1; done
[ -e "$work/com1" ] || { echo "run-talvane: devsim did not start (see $work/devsim.log)" >&2; exit 1; }

cat > "$work/delcare.ini" <<INI
[comset]
value=com1

[ports]
com1=$work/com1
INI

echo "talvane demo in $work"
echo "log in as: $operator"
echo "password:  $password"
echo "device:    $bin/devsim --ctl $work/control model   (operator=0 once talvane has logged in to it)"
echo "printouts: $work/打印输出"

cd "$work"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  ./talvane
else
  xvfb-run -a -s "-screen 0 1280x800x24" ./talvane
fi
