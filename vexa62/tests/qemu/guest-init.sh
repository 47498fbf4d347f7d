#!/bin/busybox sh
# SPDX-License-Identifier: GPL-2.0
# /init of the qemu test's guest: a FunctionFS gadget on dummy_hcd served by devsim --ffs, vexa62.ko bound
# to it on the host side of the same machine, a varnox-cli session through /dev/vexa62-0 while other programs
# try the unit, and the driver's own checks.
/bin/busybox --install -s /bin
export PATH=/bin:/sbin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
echo "=== guest up"

fail() {
  echo "step failed: $*"
  echo "--- kernel log (vexa62)"
  dmesg | grep -i -e vexa62 -e dummy -e ffs | tail -n 60
  echo "RESULT FAIL"
  poweroff -f
}
wait_for() { # path, tenths of a second
  i=0
  while [ ! -e "$1" ]; do
    i=$((i + 1)); [ $i -gt "$2" ] && return 1
    sleep 0.1
  done
}
wait_for_text() { # text, file, tenths of a second
  i=0
  until grep -q -- "$1" "$2" 2>/dev/null; do
    i=$((i + 1)); [ $i -gt "$3" ] && return 1
    sleep 0.1
  done
}
guid="{BEFBDAE6-AA5E-46D3-AD04-0B58C29DD62E}"

modprobe configfs && mount -t configfs none /sys/kernel/config || fail "configfs"
modprobe dummy_hcd || fail "dummy_hcd"
modprobe libcomposite || fail "libcomposite"
modprobe usb_f_fs || fail "usb_f_fs"

g=/sys/kernel/config/usb_gadget/vexa62
mkdir -p $g/strings/0x409 $g/configs/c.1/strings/0x409 $g/functions/ffs.vexa62 || fail "gadget dirs"
echo 0x1d6b >$g/idVendor
echo 0x0162 >$g/idProduct
echo 0x0200 >$g/bcdUSB
echo "Vexa62" >$g/strings/0x409/product
echo "0001" >$g/strings/0x409/serialnumber
echo "tax-control unit" >$g/configs/c.1/strings/0x409/configuration
ln -s $g/functions/ffs.vexa62 $g/configs/c.1/ || fail "function link"
mkdir -p /dev/ffs
mount -t functionfs vexa62 /dev/ffs || fail "functionfs mount"

/opt/vexa62/devsim --ffs /dev/ffs --fresh --state /tmp/devsim-state.json >/tmp/devsim.out 2>/tmp/devsim.err &
devsim_pid=$!
i=0
until grep -q "FFS READY" /tmp/devsim.out 2>/dev/null; do
  i=$((i + 1)); [ $i -gt 100 ] && { cat /tmp/devsim.err; fail "devsim --ffs not ready"; }
  sleep 0.1
done

modprobe vexa62 dyndbg=+p || fail "vexa62.ko"
ls /sys/class/udc >/tmp/udc
read -r udc </tmp/udc
echo "$udc" >$g/UDC || fail "binding $udc"
wait_for /dev/vexa62-0 100 || fail "/dev/vexa62-0 did not appear"
echo "node: $(ls -l /dev/vexa62-0)"
# The node belongs to the USB core's class "usbmisc"; the unit's interface (the entry's "device") carries the
# GUID and the unit number programs look for. varnox-cli is given the node found that way (VARNOX_USB_PATHS).
entry=/sys/class/usbmisc/vexa62-0
echo "class entry: $entry, guid $(cat $entry/device/interface_guid), unit $(cat $entry/device/unit)"
[ "$(cat $entry/device/interface_guid)" = "$guid" ] || fail "interface_guid of $entry"
[ "$(cat $entry/device/unit)" = 0 ] || fail "unit of $entry"
node=/dev/$(sed -n 's/^DEVNAME=//p' $entry/uevent)
[ "$node" = /dev/vexa62-0 ] || fail "DEVNAME of $entry is $node"
echo "endpoints: $(ls -d /sys/bus/usb/devices/*/ep_* 2>/dev/null | sed 's|.*/||' | sort -u | tr '\n' ' ')"

echo "--- one program per unit"
checks_ok=1
# opened twice by one process (as the library opens it), refused to a second process, free after a kill
sh -c "exec 3<>$node 4<>$node; exec sleep 600" 2>/tmp/holder.err &
holder=$!
sleep 0.5
kill -0 $holder 2>/dev/null || { echo "one process could not open the node twice: $(cat /tmp/holder.err)"; checks_ok=0; }
if (exec 3<>$node) 2>/tmp/busy.err; then
  echo "a second process opened the node while another held it"; checks_ok=0
fi
echo "second process: $(cat /tmp/busy.err)"
grep -q 'busy' /tmp/busy.err || { echo "the second open did not fail with EBUSY"; checks_ok=0; }
kill -9 $holder
wait $holder
(exec 3<>$node) 2>/tmp/free.err || { echo "the node stayed busy after its holder was killed: $(cat /tmp/free.err)"; checks_ok=0; }
# a close by the owner ends its pending read; a close in a child (files dropped at exec) must leave it alone
timeout 10 sh -c "exec 3<>$node
  cat <&3 >/dev/null 2>&1 & reader=\$!
  sleep 0.3; (exec 3<&-); sleep 0.3
  kill -0 \$reader || exit 1
  exec 3<&-; wait \$reader; exit 0" || { echo "a close in a child process ended the owner's pending read, or the owner's did not"; checks_ok=0; }

echo "--- session"
# The pause between commands leaves the link's reader blocked in a read of the node, so the reconnect and
# the program's exit must cancel that read; the timeout catches a program that cannot end.
while read -r line; do echo "$line"; sleep 1; done </opt/vexa62/commands |
  timeout 90 /opt/vexa62/varnox-cli >/tmp/session.out 2>&1 &
session=$!
# A second program started while the session holds the unit must not connect (and so cannot disturb it).
if wait_for_text 'device_onlineCmd -> 1' /tmp/session.out 100; then
  /opt/vexa62/varnox-cli device_onlineCmd usb >/tmp/second.out 2>&1 && { echo "a second program connected"; checks_ok=0; }
  echo "second program during the session: $(cat /tmp/second.out)"
  grep -q -- '-> [1-9]' /tmp/second.out && checks_ok=0
fi
wait $session
cli_rc=$?
echo "varnox-cli exit: $cli_rc"
cat /tmp/session.out
session_ok=1
[ $cli_rc -eq 0 ] || session_ok=0
grep -q -- ' -> ' /tmp/session.out || session_ok=0
grep -- ' -> ' /tmp/session.out | grep -q -v -- ' -> [1-9]' && session_ok=0
# once the session's program has ended, the next one connects
/opt/vexa62/varnox-cli device_onlineCmd usb >/tmp/next.out 2>&1 || { echo "no connect after the session ended"; checks_ok=0; }
echo "next program after the session: $(cat /tmp/next.out)"

echo "--- driver checks"
dd if=/dev/zero of=/dev/vexa62-0 bs=300 count=1 2>/dev/null
dmesg | grep -A1 'Write, 300 bytes requested' | grep -q 'Wrote256 bytes to USB' || { echo "write of 300 did not move 256"; checks_ok=0; }
if stty -F /dev/vexa62-0 2>/tmp/stty.err; then checks_ok=0; fi
echo "ioctl: $(cat /tmp/stty.err)"
# a write the unit never takes must fail once the driver's write timeout has passed, not block: a stopped
# devsim queues no more OUT requests, so the unit NAKs every further write
echo 1000 >/sys/module/vexa62/parameters/write_timeout_ms
kill -STOP $devsim_pid
t0=$(date +%s)
timeout 20 dd if=/dev/zero of=/dev/vexa62-0 bs=64 count=4 2>/tmp/dd.err
dd_rc=$?
t1=$(date +%s)
kill -CONT $devsim_pid
echo 5000 >/sys/module/vexa62/parameters/write_timeout_ms
echo "write to a stalled unit: exit $dd_rc after $((t1 - t0)) s: $(grep -i error /tmp/dd.err)"
grep -q 'timed out' /tmp/dd.err || { echo "stalled write did not fail with a timeout"; checks_ok=0; }
[ $((t1 - t0)) -le 4 ] || { echo "stalled write took longer than its timeout allows"; checks_ok=0; }
# a read blocked on the node must end cleanly when the unit goes away
cat /dev/vexa62-0 >/dev/null 2>/tmp/cat.err &
cat_pid=$!
sleep 0.5
echo "" >$g/UDC
i=0
while kill -0 $cat_pid 2>/dev/null; do
  i=$((i + 1)); [ $i -gt 50 ] && { echo "blocked read survived the disconnect"; checks_ok=0; kill $cat_pid; break; }
  sleep 0.1
done
echo "blocked read after disconnect: $(cat /tmp/cat.err)"
[ -e /dev/vexa62-0 ] && { echo "node still present after disconnect"; checks_ok=0; }
sleep 0.3

echo "--- kernel log (vexa62)"
dmesg | grep -e 'vexa62' | sed 's/^\[[ 0-9.]*\] //' | head -n 150
dmesg | grep -q -e 'BUG:' -e 'general protection' -e 'KASAN' -e 'refcount_t' && { echo "kernel reported a fault"; checks_ok=0; }
kill $devsim_pid 2>/dev/null

if [ $session_ok -eq 1 ] && [ $checks_ok -eq 1 ]; then echo "RESULT PASS"; else echo "RESULT FAIL"; fi
poweroff -f
