#!/bin/sh
# The suite's Debian package on this machine: install, an older package refused, an upgrade
# while the system program runs, removal and purge, with the print queue the package adds and
# removes. Needs root and a complete build:
#   package_test.sh <build folder> <package version>
# Exit 77 (skipped) when not root, or when the machine holds the package or its folders already
# (they are left alone). Whatever happens, the test purges the package and removes what it made.
build=$1
version=$2
folder=/opt/kavra
machine=/var/lib/kavra
backend=/usr/lib/cups/backend/kavracapture
name=kavrasuite
if [ "$(id -u)" != 0 ]; then
  echo "package test skipped: it installs a package and needs root"
  exit 77
fi
for tool in dpkg dpkg-deb cpack flock readelf strings; do
  command -v "$tool" >/dev/null || { echo "package test skipped: no $tool"; exit 77; }
done
# One package test at a time on a machine (several build folders may test at once).
exec 9>/run/lock/kavra-package-test.lock
flock 9
if dpkg -s "$name" >/dev/null 2>&1; then
  echo "package test skipped: $name is installed on this machine already"
  exit 77
fi
for path in "$folder" "$machine" "$backend"; do
  if [ -e "$path" ] || [ -L "$path" ]; then
    echo "package test skipped: $path exists on this machine already"
    exit 77
  fi
done
# Whether the print system's folders are there before the test (the package makes them otherwise).
had_cups=
[ -d /usr/lib/cups ] && had_cups=1
scratch=$(mktemp -d /tmp/kavra-package.XXXXXX)
started=

# The suite's programs run by this test and by the package's scripts keep to folders and named
# objects of the test's own, apart from any suite running on this machine.
mkdir -m 0700 "$scratch/runtime" "$scratch/home"
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" XDG_CONFIG_HOME="$scratch/home/config"
export XDG_DATA_HOME="$scratch/home/data" XDG_STATE_HOME="$scratch/home/state"
export KPL_OBJECT_NAMESPACE="package.$$" KAVRA_BUS_RENDEZVOUS="kavra-package.$$"
unset DISPLAY WAYLAND_DISPLAY

fail() {
  echo "FAIL: $*"
  exit 1
}

# The processes of the install's programs, by process id.
install_processes() {
  for exe in /proc/[0-9]*/exe; do
    case "$(readlink "$exe" 2>/dev/null)" in
      "$folder"/*) basename "$(dirname "$exe")" ;;
    esac
  done
}
system_programs() {
  for exe in /proc/[0-9]*/exe; do
    target=$(readlink "$exe" 2>/dev/null)
    [ "${target% (deleted)}" = "$folder/kavracore" ] && basename "$(dirname "$exe")"
  done
}

cleanup() {
  trap - EXIT INT TERM HUP
  [ -n "$started" ] && kill "$started" 2>/dev/null
  [ -n "$cupsd" ] && kill "$cupsd" 2>/dev/null && wait "$cupsd" 2>/dev/null
  for pid in $(install_processes); do kill -9 "$pid" 2>/dev/null; done
  if dpkg -s "$name" >/dev/null 2>&1; then
    dpkg -P "$name" >"$scratch/cleanup.log" 2>&1 || dpkg -P --force-remove-reinstreq "$name" >>"$scratch/cleanup.log" 2>&1 ||
      { echo "cleanup: dpkg -P failed"; cat "$scratch/cleanup.log"; }
  fi
  # They did not exist before the test.
  rm -rf "$folder" "$machine"
  rm -f "$backend"
  if [ -z "$had_cups" ]; then
    rmdir /usr/lib/cups/backend /usr/lib/cups 2>/dev/null
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

cd "$scratch" || exit 1
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >cpack.log 2>&1 || { cat cpack.log; fail "cpack"; }
deb=$(ls "$scratch"/out/*.deb)
[ -f "$deb" ] || fail "no package made"
# No program of the package looks for libraries in the build folder.
dpkg-deb -x "$deb" unpacked || fail "dpkg-deb -x"
for file in $(find unpacked -type f); do
  [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] || continue
  if readelf -d "$file" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
    fail "${file#unpacked} has a run path into the build folder: $(readelf -d "$file" | grep -E 'R(UN)?PATH')"
  fi
done

# The package's scripts add the print queue to the print system and remove it: a print
# scheduler of the test's own, reached through CUPS_SERVER (the scripts inherit it), whose
# backends are those of the machine's folder, where the package puts its backend.
cupsd=
queues=
if [ -x /usr/sbin/cupsd ] && [ -d /usr/lib/cups/daemon ]; then
  cups=$scratch/cups
  mkdir -p "$cups/bin/filter" "$cups/spool/temp" "$cups/cache" "$cups/state" "$cups/log" "$cups/ppd"
  ln -s /usr/lib/cups/backend "$cups/bin/backend"
  ln -s /usr/lib/cups/daemon "$cups/bin/daemon"
  chmod -R go+rX "$scratch"
  printf '%s\n' "LogLevel info" "Listen $cups/cups.sock" "Browsing Off" "WebInterface No" "DirtyCleanInterval 0" \
    "<Location />" "Order allow,deny" "Allow all" "</Location>" >"$cups/cupsd.conf"
  printf '%s\n' "ServerRoot $cups" "ServerBin $cups/bin" "DataDir /usr/share/cups" "RequestRoot $cups/spool" \
    "TempDir $cups/spool/temp" "CacheDir $cups/cache" "StateDir $cups/state" "ErrorLog $cups/log/error_log" \
    "AccessLog $cups/log/access_log" "PageLog $cups/log/page_log" "Printcap $cups/printcap" "FileDevice No" \
    >"$cups/cups-files.conf"
  /usr/sbin/cupsd -f -c "$cups/cupsd.conf" -s "$cups/cups-files.conf" &
  cupsd=$!
  tries=0
  while [ ! -S "$cups/cups.sock" ] && [ $tries -lt 100 ]; do sleep 0.1; tries=$((tries + 1)); done
  [ -S "$cups/cups.sock" ] || fail "the test's print scheduler did not start: $(cat "$cups/log/error_log" 2>/dev/null)"
  export CUPS_SERVER="$cups/cups.sock"
  queues=$cups/printers.conf
else
  echo "package test: no print scheduler on this machine, the print queue is not checked"
fi
# The print queues as the scheduler keeps them: "<name> <device>" lines.
queue_lines() {
  [ -f "$queues" ] || return 0
  awk '/^<(Default)?Printer /{name=substr($2, 1, length($2) - 1)} /^DeviceURI /{print name, $2}' "$queues"
}

# Install.
timeout 300 dpkg -i "$deb" >install.log 2>&1 || { cat install.log; fail "dpkg -i"; }
if [ -n "$queues" ]; then
  [ "$(queue_lines)" = "kavra_Print_Capture kavracapture:/" ] ||
    { cat install.log; fail "the print queue was not added: $(queue_lines)"; }
fi
[ -x "$folder/kavracore" ] || fail "no $folder/kavracore"
[ -f "$folder/system/plugincatalog/installed/installed_components.xml" ] || { cat install.log; fail "no installed_components.xml"; }
[ ! -e "$folder/system/plugincatalog/install" ] || fail "the descriptor's folder is left"
[ "$(readlink "$folder/var")" = "$machine" ] && [ -f "$machine/registry.db" ] || fail "the machine hive is not in $machine"
[ -x "$backend" ] || fail "no print backend"
[ "$(stat -c '%a %U %G' "$backend")" = "755 root root" ] || fail "the print backend is not root's, mode 0755"
[ -z "$(install_processes)" ] || fail "a program of the install was left running"
# The hive's version, as the version check reads it; the install run used its own home folder.
short=$(echo "$version" | cut -d. -f1-2)
"$folder/kavra-setup" CheckForPreviousVersionSilent "$version" 2>check.log
grep -q "installed version number $short" check.log || { cat check.log; fail "the hive has no Version $short"; }
grep -q "Previous Location: $folder" check.log || { cat check.log; fail "the hive has no InstallLocation"; }
[ -z "$(ls -A "$HOME")" ] || fail "the install run wrote into the caller's home: $(ls -A "$HOME")"
# The system program found the machine hive through the link: its component manager's settings
# are there.
strings -el "$machine"/registry.db* | grep -q "Component Manager" || fail "the system program did not write to the machine hive"

# An older package over it is refused and the newer one keeps working.
dpkg-deb -R "$deb" older || fail "dpkg-deb -R"
sed -i "s/^Version: .*/Version: 0.0.1/" older/DEBIAN/control
sed -i "s/^version=.*/version=0.0.1/" older/DEBIAN/preinst older/DEBIAN/postinst older/DEBIAN/prerm
dpkg-deb -Zgzip -b older older.deb >/dev/null || fail "dpkg-deb -b"
if timeout 300 dpkg -i older.deb >older.log 2>&1; then cat older.log; fail "the older package was installed"; fi
grep -q "A newer version of Kavra Suite is already installed" older.log || { cat older.log; fail "no NewerVersionInstalled text"; }
[ "$(dpkg-query -W -f '${Version} ${Status}' "$name")" = "$version install ok installed" ] ||
  fail "the newer package is not installed: $(dpkg-query -W -f '${Version} ${Status}' "$name")"
[ -x "$folder/kavracore" ] && [ -f "$folder/system/plugincatalog/installed/installed_components.xml" ] ||
  fail "the newer install was damaged"

# An upgrade while a system program runs shuts it down first.
"$folder/kavracore" >run.log 2>&1 &
started=$!
tries=0
while [ -z "$(system_programs)" ] && [ $tries -lt 100 ]; do sleep 0.1; tries=$((tries + 1)); done
[ -n "$(system_programs)" ] || { cat run.log; fail "the system program did not start"; }
timeout 300 dpkg -i "$deb" >upgrade.log 2>&1 || { cat upgrade.log; fail "upgrade"; }
grep -q "Unpacking $name ($version) over ($version)" upgrade.log || { cat upgrade.log; fail "no upgrade"; }
wait "$started" 2>/dev/null
started=
[ -z "$(install_processes)" ] || fail "the running system program was not shut down"
[ -f "$folder/system/plugincatalog/installed/installed_components.xml" ] || fail "the upgrade lost the installed list"
if [ -n "$queues" ]; then
  [ "$(queue_lines)" = "kavra_Print_Capture kavracapture:/" ] || fail "the upgrade lost the print queue: $(queue_lines)"
fi

# Removal and purge.
timeout 300 dpkg -r "$name" >remove.log 2>&1 || { cat remove.log; fail "dpkg -r"; }
[ ! -e "$folder" ] || { find "$folder" | head; fail "$folder is left after dpkg -r"; }
[ ! -e "$backend" ] || fail "the print backend is left"
if [ -n "$queues" ]; then
  [ -z "$(queue_lines)" ] || fail "the print queue is left after dpkg -r: $(queue_lines)"
fi
[ -f "$machine/registry.db" ] || fail "dpkg -r removed the machine hive"
timeout 300 dpkg -P "$name" >purge.log 2>&1 || { cat purge.log; fail "dpkg -P"; }
[ ! -e "$machine" ] || fail "$machine is left after dpkg -P"
if [ -z "$had_cups" ]; then
  [ ! -e /usr/lib/cups ] || fail "/usr/lib/cups, made for the backend, is left after dpkg -P"
fi
echo "package test passed"
