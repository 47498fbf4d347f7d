#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0
# Boots Debian's kernel under qemu with a busybox initramfs, serves a FunctionFS gadget on dummy_hcd with
# devsim --ffs, binds vexa62.ko to it and runs a varnox-cli session through /dev/vexa62-0.
#
#   run-qemu-test.sh --ko vexa62.ko --devsim devsim --cli varnox-cli --work DIR [--commands "a|b"]
#                    [--timeout SECONDS]
#
# Exit 0 when the guest reports RESULT PASS, 1 on failure or timeout, 77 (skip) where this machine cannot
# run the test (no qemu, no Debian kernel image or modules, no static busybox, no vexa62.ko).
set -euo pipefail

ko="" devsim="" cli="" work="" commands="device_onlineCmd usb" timeout_s=180
while (($#)); do
  case "$1" in
    --ko) ko=$2; shift 2 ;;
    --devsim) devsim=$2; shift 2 ;;
    --cli) cli=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --commands) commands=$2; shift 2 ;;
    --timeout) timeout_s=$2; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
here=$(cd "$(dirname "$0")" && pwd)

skip() { echo "SKIP: vexa62 qemu test: $*"; exit 77; }
command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 not installed (qemu-system-x86)"
busybox=/bin/busybox
[[ -x $busybox ]] && ! ldd "$busybox" >/dev/null 2>&1 || skip "no static busybox (busybox-static)"
kernel=$(ls /boot/vmlinuz-*-amd64 2>/dev/null | sort -V | tail -n1 || true)
[[ -n $kernel && -r $kernel ]] || skip "no readable Debian kernel image in /boot (linux-image-amd64)"
kver=${kernel#/boot/vmlinuz-}
moddir=/lib/modules/$kver
[[ -f $moddir/modules.dep ]] || skip "no modules for $kver"
[[ -n $ko && -f $ko ]] || skip "vexa62.ko was not built (linux-headers-amd64 missing?)"
[[ -x $devsim && -x $cli ]] || { echo "devsim or varnox-cli missing" >&2; exit 2; }
modinfo -F vermagic "$ko" | grep -q "^$kver " || skip "vexa62.ko was built for another kernel than $kver"

mkdir -p "$work"
root=$work/root
rm -rf "$root"
mkdir -p "$root"/{bin,sbin,dev,proc,sys,tmp,etc,opt/vexa62,lib/modules/"$kver"/extra}

# busybox, the test's programs and every shared library they load, at the paths the loader expects
cp "$busybox" "$root/bin/busybox"
cp "$devsim" "$cli" "$root/opt/vexa62/"
# varnox-cli loads the library by its versioned name (libvarnox.so.0) beside itself
for libvarnox in "$(dirname "$cli")"/libvarnox.so*; do
  if [[ -e $libvarnox ]]; then cp -P "$libvarnox" "$root/opt/vexa62/"; fi
done
for bin in "$root"/opt/vexa62/*; do
  [[ -L $bin ]] && continue
  LD_LIBRARY_PATH=$(dirname "$cli") ldd "$bin" 2>/dev/null | grep -o '/[^ ]*' | while read -r lib; do
    [[ $lib == */libvarnox.so* ]] && continue
    mkdir -p "$root$(dirname "$lib")"
    cp -L "$lib" "$root$lib"
  done
done

# the gadget and host-side modules with everything they depend on, then depmod for busybox modprobe
needed=(dummy_hcd libcomposite usb_f_fs configfs)
declare -A have=()
add_module() {
  local rel
  rel=$(modinfo -k "$kver" -n "$1" 2>/dev/null) || { echo "module $1 not found for $kver" >&2; exit 2; }
  [[ $rel == "(builtin)" || -n ${have[$rel]:-} ]] && return 0
  have[$rel]=1
  mkdir -p "$root$(dirname "$rel")"
  cp "$rel" "$root$rel"
  local dep
  for dep in $(modinfo -k "$kver" -F depends "$1" | tr ',' ' '); do add_module "$dep"; done
}
for m in "${needed[@]}"; do add_module "$m"; done
for dep in $(modinfo -F depends "$ko" | tr ',' ' '); do add_module "$dep"; done
cp "$ko" "$root/lib/modules/$kver/extra/"
cp "$moddir"/modules.{order,builtin,builtin.modinfo} "$root/lib/modules/$kver/" 2>/dev/null || true
depmod -b "$root" "$kver"

printf '%s\n' "$commands" | tr '|' '\n' | sed 's/^ *//' | grep -v '^$' >"$root/opt/vexa62/commands"
cp "$here/guest-init.sh" "$root/init"
chmod +x "$root/init"
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$work/initramfs.cpio.gz"

log=$work/console.log
echo "booting $kernel under qemu (software emulation); console in $log"
set +e
timeout --kill-after=5 "$timeout_s" qemu-system-x86_64 -m 512 -smp 1 -nographic -no-reboot \
  -kernel "$kernel" -initrd "$work/initramfs.cpio.gz" \
  -append "console=ttyS0 panic=-1 quiet" </dev/null >"$log" 2>&1
rc=$?
set -e
tr -d '\r' <"$log" | sed -n '/=== guest/,$p'
if ((rc == 124 || rc == 137)); then
  echo "FAIL: the guest did not finish within ${timeout_s}s"
  exit 1
fi
if tr -d '\r' <"$log" | grep -q '^RESULT PASS'; then
  echo "PASS: vexa62 session through the real driver"
  exit 0
fi
echo "FAIL: the guest reported no RESULT PASS (qemu exit $rc)"
exit 1
