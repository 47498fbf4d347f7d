#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages from a finished build, checks them with lintian (no error, no warning, no hardening
# flag missing) and checks what they declare and hold, installs them with dpkg,
# runs the installed programs (varnox-cli against the installed devsim, talvane offscreen up to its login with its
# settings in the user's folder) and removes the packages again, so that nothing of them outlives the test.
#
#   scripts/test-packages.sh [BUILD_DIR]      (default build/ci; built with the GUI programs)
#
# Installing needs root and dpkg: without them the test says so and skips.
set -euo pipefail
cd "$(dirname "$0")/.."

skip() {
  echo "test-packages: SKIPPED: $*"
  exit 0
}
fail() {
  echo "test-packages: FAILED: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || skip "installing packages needs root (run as root, as CI does)"
for tool in dpkg dpkg-deb dpkg-shlibdeps dpkg-architecture cpack; do
  command -v "$tool" >/dev/null || skip "$tool is missing (dpkg-dev and cmake on a Debian system are needed)"
done
command -v desktop-file-validate >/dev/null || fail "desktop-file-validate is missing (scripts/setup-debian.sh installs it)"
command -v lintian >/dev/null || fail "lintian is missing (scripts/setup-debian.sh installs it)"
command -v readelf >/dev/null || fail "readelf is missing (binutils)"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
build=$(cd "${1:-build/ci}" && pwd)
if [ ! -f "$build/CPackConfig.cmake" ] || [ ! -x "$build/bin/talvane" ]; then fail "$build holds no finished build"; fi

packages=(talvane libvarnox0 libvarnox-dev vexa62-dkms devsim varnox-tools)
installed_packages=(talvane devsim varnox-tools libvarnox-dev libvarnox0)
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    fail "$p is installed on this machine already; the test would replace and remove it"
  fi
done

work=$(mktemp -d /tmp/talvane-packages.XXXXXX)
pids=()
installed=0
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ "$installed" = 1 ]; then dpkg --purge "${installed_packages[@]}" >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

expect() { # DESCRIPTION, then a command that must succeed
  local what=$1
  shift
  "$@" || fail "$what"
}
field() { dpkg-deb -f "$work/debs/$1_"*.deb "$2"; }
holds() { dpkg-deb -c "$work/debs/$1_"*.deb | awk '{print $6}' | grep -qx "./$2"; }

echo "--- building the packages"
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/debs") >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log" >&2; fail "cpack"; }
for p in "${packages[@]}"; do
  ls "$work/debs/${p}_"*.deb >/dev/null 2>&1 || fail "no package $p (see cpack's output above)"
done

echo "--- lintian"
# Errors and warnings fail; so does any hardening tag (some are only informational) on any binary. An override
# is allowed only with its reason on the line above it (packaging/debian/lintian/).
set +e
lintian --display-info --tag-display-limit 0 "$work/debs/"*.deb >"$work/lintian.log" 2>&1
status=$?
set -e
# 1 only says that tags were found; more is lintian failing to run.
[ "$status" -le 1 ] || { cat "$work/lintian.log" >&2; fail "lintian could not check the packages"; }
if grep -E '^(E|W): |hardening-' "$work/lintian.log" >&2; then
  fail "lintian reports the errors, warnings or missing hardening above"
fi

echo "--- what the packages declare and hold"
expect "talvane depends on the library built with it" grep -q "libvarnox0 (= " <<<"$(field talvane Depends)"
expect "talvane's dependencies come from dpkg-shlibdeps" grep -q "libqt6widgets6" <<<"$(field talvane Depends)"
expect "talvane depends on Qt's SQLite plugin" grep -q "libqt6sql6-sqlite" <<<"$(field talvane Depends)"
expect "talvane depends on Qt's SVG plugins (the window icons)" grep -qw "libqt6svg6" <<<"$(field talvane Depends)"
for recommended in "fcitx5-frontend-qt6 | ibus" postgresql-client qt6-translations-l10n "fonts-noto-cjk | fonts-wqy-zenhei"; do
  expect "talvane recommends $recommended" grep -qF "$recommended" <<<"$(field talvane Recommends)"
done
for p in "${packages[@]}"; do
  expect "$p names the team as its maintainer" test "$(field "$p" Maintainer)" = "Talvane Team <team@talvane.example.org>"
done
expect "libvarnox0 holds the library in the multiarch folder" holds libvarnox0 "usr/lib/$multiarch/libvarnox.so.0.1"
expect "varnox-cli is in varnox-tools, not the library's package" holds varnox-tools usr/bin/varnox-cli
expect "devsim is in its own package" holds devsim usr/bin/devsim
for p in talvane libvarnox0; do
  expect "$p does not carry devsim or varnox-cli" \
    test -z "$(dpkg-deb -c "$work/debs/${p}_"*.deb | awk '{print $6}' | grep -E 'bin/(devsim|varnox-cli)$' || true)"
done
expect "libvarnox0 depends on libstdc++" grep -q "libstdc++6" <<<"$(field libvarnox0 Depends)"
expect "vexa62-dkms needs dkms" grep -qw "dkms" <<<"$(field vexa62-dkms Depends)"
expect "vexa62-dkms is architecture-independent" test "$(field vexa62-dkms Architecture)" = all
version=$(field vexa62-dkms Version)
for f in dkms.conf vexa62.c Kbuild; do
  expect "vexa62-dkms holds $f" holds vexa62-dkms "usr/src/vexa62-$version/$f"
done
expect "vexa62-dkms holds the udev rule" holds vexa62-dkms usr/lib/udev/rules.d/60-vexa62.rules
for p in "${packages[@]}"; do
  expect "$p holds its copyright file" holds "$p" "usr/share/doc/$p/copyright"
  expect "$p holds its change log" holds "$p" "usr/share/doc/$p/changelog.gz"
  dpkg-deb --fsys-tarfile "$work/debs/${p}_"*.deb | tar -xOf - "./usr/share/doc/$p/changelog.gz" | gzip -dc >"$work/changelog"
  expect "the change log of $p starts with its version $(field "$p" Version)" \
    grep -qx "talvane ($(field "$p" Version)) .*" <(head -n 1 "$work/changelog")
done
# Manual pages gzip-compressed, as Debian policy asks; fixed-size PNG icons beside the SVG.
for page in talvane brevink talvane-createdb; do
  expect "talvane holds the manual page of $page" holds talvane "usr/share/man/man1/$page.1.gz"
done
expect "varnox-tools holds the manual page of varnox-cli" holds varnox-tools usr/share/man/man1/varnox-cli.1.gz
expect "devsim holds its manual page" holds devsim usr/share/man/man1/devsim.1.gz
dpkg-deb -x "$work/debs/talvane_"*.deb "$work/talvane-root"
for app in talvane brevink; do
  for size in 16 32 48 64 128 256; do
    png=$work/talvane-root/usr/share/icons/hicolor/${size}x${size}/apps/$app.png
    expect "the ${size}x${size} icon of $app is a PNG of that size" \
      grep -q "PNG image data, $size x $size," <<<"$(file -b "$png" 2>&1)"
  done
done

dpkg-deb -e "$work/debs/vexa62-dkms_"*.deb "$work/dkms-control"
expect "vexa62-dkms's postinst creates the group" grep -q "addgroup --system vexa62" "$work/dkms-control/postinst"
expect "vexa62-dkms's maintainer scripts parse" sh -n "$work/dkms-control/postinst"
expect "vexa62-dkms's maintainer scripts parse" sh -n "$work/dkms-control/prerm"
dpkg-deb -x "$work/debs/vexa62-dkms_"*.deb "$work/dkms-root"
expect "the udev rule gives the nodes to group vexa62 and to the seated user" \
  grep -qE 'SUBSYSTEM=="usbmisc".*GROUP="vexa62".*MODE="0660".*TAG\+="uaccess"' "$work/dkms-root/usr/lib/udev/rules.d/60-vexa62.rules"
expect "the driver's sources are under the GPL-2 in the copyright file" \
  grep -qx "Files: vexa62/\*" "$work/dkms-root/usr/share/doc/vexa62-dkms/copyright"

# DKMS copies the sources to its tree and runs MAKE[0] of dkms.conf there; the same, against the installed headers.
headers=""
for dir in /lib/modules/*-amd64/build; do [ -f "$dir/Makefile" ] && headers=$dir && break; done
if [ -n "$headers" ]; then
  echo "--- building vexa62.ko from the DKMS sources against $headers"
  dkms_tree=$work/dkms-tree
  mkdir -p "$dkms_tree/vexa62/$version/build"
  cp "$work/dkms-root/usr/src/vexa62-$version/"* "$dkms_tree/vexa62/$version/build/"
  (
    # shellcheck disable=SC2034 # read by MAKE[0] of dkms.conf
    kernel_source_dir=$headers
    # shellcheck disable=SC1090
    . "$dkms_tree/vexa62/$version/build/dkms.conf"
    if [ "$PACKAGE_NAME" != vexa62 ] || [ "$PACKAGE_VERSION" != "$version" ] || [ "${BUILT_MODULE_NAME[0]}" != vexa62 ]; then
      echo "dkms.conf names $PACKAGE_NAME $PACKAGE_VERSION, module ${BUILT_MODULE_NAME[0]}"
      exit 1
    fi
    cd "$dkms_tree/vexa62/$version/build"
    eval "${MAKE[0]}"
  ) >"$work/dkms-make.log" 2>&1 || { cat "$work/dkms-make.log" >&2; fail "building the module from the DKMS sources"; }
  expect "the DKMS build made vexa62.ko" test -f "$dkms_tree/vexa62/$version/build/vexa62.ko"
else
  echo "--- no Debian kernel headers: the module is not built from the DKMS sources"
fi

echo "--- installing ${installed_packages[*]}"
installed=1
dpkg -i "$work/debs/libvarnox0_"*.deb "$work/debs/libvarnox-dev_"*.deb "$work/debs/talvane_"*.deb \
  "$work/debs/devsim_"*.deb "$work/debs/varnox-tools_"*.deb >"$work/dpkg.log" 2>&1 \
  || { cat "$work/dpkg.log" >&2; fail "dpkg -i"; }

echo "--- the installed files"
for f in bin/talvane bin/brevink bin/devsim bin/talvane-createdb bin/varnox-cli include/varnox.h include/varnox_limits.h \
  share/talvane/cool.gif share/talvane/report/商品销售日报表.html share/applications/talvane.desktop \
  share/applications/brevink.desktop share/icons/hicolor/scalable/apps/talvane.svg share/man/man1/talvane.1.gz \
  share/man/man1/varnox-cli.1.gz; do
  expect "/usr/$f is installed" test -e "/usr/$f"
done
for program in talvane brevink devsim talvane-createdb varnox-cli; do
  libs=$(ldd "/usr/bin/$program")
  expect "$program finds every library" test -z "$(grep 'not found' <<<"$libs" || true)"
  expect "$program does not load anything from the build tree" test -z "$(grep -F "$build" <<<"$libs" || true)"
  expect "$program carries no RUNPATH or RPATH" test -z "$(readelf -d "/usr/bin/$program" | grep -E 'R(UN)?PATH' || true)"
  expect "$program binds its symbols at start-up (bindnow)" grep -q "BIND_NOW" <<<"$(readelf -d "/usr/bin/$program")"
  expect "$program is position-independent" grep -q "DYN" <<<"$(readelf -h "/usr/bin/$program" | grep Type)"
  expect "$program is built with the stack protector" grep -q "__stack_chk_fail" <<<"$(readelf --dyn-syms -W "/usr/bin/$program")"
done
libvarnox=$(ldd /usr/bin/talvane | awk '$1 == "libvarnox.so.0" {print $3}')
expect "talvane loads the installed libvarnox.so.0" test "$(realpath "$libvarnox")" = "/usr/lib/$multiarch/libvarnox.so.0.1"
for program in varnox-cli devsim talvane-createdb talvane brevink; do
  expect "$program --help" "/usr/bin/$program" --help >/dev/null
  expect "$program --version" test "$("/usr/bin/$program" --version)" = "$program $version"
  set +e
  QT_QPA_PLATFORM=offscreen "/usr/bin/$program" --no-such-option >/dev/null 2>&1
  status=$?
  set -e
  expect "$program ends with status 2 on an unknown option" test "$status" = 2
  expect "the manual page of $program documents the exit status" \
    grep -q "EXIT STATUS" <(gzip -dc "/usr/share/man/man1/$program.1.gz")
  expect "the manual page of $program reads" gzip -t "/usr/share/man/man1/$program.1.gz"
done

# The desktop entries as a menu reads them: valid, their icon in the hicolor theme, their program on the PATH.
entry_key() { # FILE KEY: the value of KEY in the [Desktop Entry] group
  awk -v key="$2" '/^\[/ { group = $0 } group == "[Desktop Entry]" && index($0, key "=") == 1 {
    print substr($0, length(key) + 2); exit }' "$1"
}
for app in talvane brevink; do
  desktop=/usr/share/applications/$app.desktop
  expect "$desktop is valid" desktop-file-validate "$desktop"
  expect "$desktop names its icon" test "$(entry_key "$desktop" Icon)" = "$app"
  expect "$desktop has a Chinese name" test -n "$(entry_key "$desktop" 'Name[zh_CN]')"
  expect "$desktop is in the menu's office and finance categories" \
    grep -qx "Office;Finance;" <<<"$(entry_key "$desktop" Categories)"
  read -ra exec_line <<<"$(entry_key "$desktop" Exec)"
  expect "the Exec line of $desktop runs /usr/bin/$app" test "$(command -v "${exec_line[0]}")" = "/usr/bin/$app"
done

# The header and the link-time library of libvarnox-dev are enough to build a program on the library.
printf '#include <varnox.h>\n#include <stddef.h>\nint main(void) { varnox_set_idle_hook(NULL); return 0; }\n' \
  >"$work/uses_varnox.c"
expect "a program builds on libvarnox-dev" cc -o "$work/uses_varnox" "$work/uses_varnox.c" -lvarnox
expect "that program runs on libvarnox0" "$work/uses_varnox"

echo "--- the installed programs at work"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME"
settings=$XDG_CONFIG_HOME/talvane
printf 'secret\n' | /usr/bin/talvane-createdb --sqlite "$work/shop.db" --config "$settings" >/dev/null \
  || fail "talvane-createdb"

/usr/bin/devsim --pty "$work/com1" --fresh --state "$work/device.json" >"$work/devsim.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "$work/com1" ] && break; sleep 0.1; done
[ -e "$work/com1" ] || { cat "$work/devsim.log" >&2; fail "the installed devsim did not start"; }
answer=$(VARNOX_COM1=$work/com1 /usr/bin/varnox-cli --port com1 get_machine_infCmd 2>&1) \
  || { echo "$answer" >&2; fail "varnox-cli against devsim"; }
expect "varnox-cli read the machine number" grep -q "6200000000000017" <<<"$answer"

printf '[comset]\nvalue=com1\n\n[ports]\ncom1=%s\n' "$work/com1" >"$settings/delcare.ini"
# talvane starts as the desktop menu starts it: the Exec line of its installed entry without the field codes,
# the program found on the PATH. It opens the database that config.ini in the user's folder names and then waits
# in its login window: the database file held open by a running talvane shows both. Under Xvfb its window also
# shows what a task bar reads from it (icon, class); without Xvfb Qt draws offscreen.
read -ra exec_line <<<"$(entry_key /usr/share/applications/talvane.desktop Exec)"
launch=()
for word in "${exec_line[@]}"; do [[ $word == %[fFuUdDnNickvm] ]] || launch+=("$word"); done
display=""
if command -v Xvfb >/dev/null && command -v xprop >/dev/null && command -v xdotool >/dev/null; then
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; }
  display=:$(head -n 1 "$work/display")
  DISPLAY=$display QT_QPA_PLATFORM=xcb "${launch[@]}" >"$work/talvane.log" 2>&1 &
else
  echo "--- no Xvfb, xprop or xdotool: talvane runs offscreen and its window is not looked at"
  QT_QPA_PLATFORM=offscreen "${launch[@]}" >"$work/talvane.log" 2>&1 &
fi
talvane_pid=$!
pids+=("$talvane_pid")
opened=0
for _ in $(seq 100); do
  kill -0 "$talvane_pid" 2>/dev/null || break
  for fd in "/proc/$talvane_pid/fd/"*; do
    [ "$(readlink "$fd" 2>/dev/null)" = "$work/shop.db" ] && opened=1
  done
  [ "$opened" = 1 ] && break
  sleep 0.1
done
[ "$opened" = 1 ] || { cat "$work/talvane.log" >&2; fail "the installed talvane did not open the database of ~/.config/talvane/config.ini"; }
sleep 1
kill -0 "$talvane_pid" 2>/dev/null || { cat "$work/talvane.log" >&2; fail "the installed talvane ended before its login"; }
expect "talvane wrote nothing beside itself" test ! -e /usr/bin/config.ini -a ! -e /usr/bin/delcare.ini
if [ -n "$display" ]; then
  window=$(DISPLAY=$display xdotool search --onlyvisible --pid "$talvane_pid" 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] || { cat "$work/talvane.log" >&2; fail "the installed talvane shows no window"; }
  expect "talvane's window carries an icon" \
    grep -qE '= [1-9][0-9]*, [1-9][0-9]*$' <<<"$(DISPLAY=$display xprop -id "$window" -f _NET_WM_ICON 32c ' = $0, $1\n' _NET_WM_ICON)"
  wm_class=$(entry_key /usr/share/applications/talvane.desktop StartupWMClass)
  expect "talvane's window class is the StartupWMClass of its entry" \
    grep -qF "\"$wm_class\"" <<<"$(DISPLAY=$display xprop -id "$window" WM_CLASS)"
fi

for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
pids=()

echo "--- removing the packages"
dpkg --purge "${installed_packages[@]}" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg --purge"; }
installed=0
for f in /usr/bin/talvane /usr/bin/varnox-cli /usr/share/talvane /usr/include/varnox.h; do
  expect "$f is gone with the packages" test ! -e "$f"
done
echo "test-packages: passed"
