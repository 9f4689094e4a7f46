#!/bin/sh
# The suite's Debian package on this machine: install, an older package refused, an upgrade
# while the system program runs, removal and purge. Needs root and a built tree:
#   package_test.sh <build folder> <package version>
# Exit 77 (skipped) when not root or when the package is installed already.
build=$1
version=$2
folder=/opt/kavra
name=kavrasuite
if [ "$(id -u)" != 0 ]; then
  echo "package test skipped: it installs a package and needs root"
  exit 77
fi
if dpkg -s "$name" >/dev/null 2>&1; then
  echo "package test skipped: $name is installed on this machine already"
  exit 77
fi
scratch=$(mktemp -d /tmp/kavra-package.XXXXXX)
started=

fail() {
  echo "FAIL: $*"
  exit 1
}

# The system programs of the install, by process id.
system_programs() {
  for exe in /proc/[0-9]*/exe; do
    [ "$(readlink "$exe" 2>/dev/null)" = "$folder/kavracore" ] && basename "$(dirname "$exe")"
  done
}

cleanup() {
  [ -n "$started" ] && kill "$started" 2>/dev/null
  for pid in $(system_programs); do kill -9 "$pid" 2>/dev/null; done
  dpkg -P "$name" >/dev/null 2>&1
  rm -rf "$scratch"
}
trap cleanup EXIT

cd "$scratch" || exit 1
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >cpack.log 2>&1 || { cat cpack.log; fail "cpack"; }
deb=$(ls "$scratch"/out/*.deb)
[ -f "$deb" ] || fail "no package made"

# Install.
dpkg -i "$deb" >install.log 2>&1 || { cat install.log; fail "dpkg -i"; }
[ -x "$folder/kavracore" ] || fail "no $folder/kavracore"
[ -f "$folder/system/plugincatalog/installed/installed_components.xml" ] || fail "no installed_components.xml"
[ -L "$folder/var" ] && [ -f /var/lib/kavra/registry.db ] || fail "the machine hive is not in /var/lib/kavra"
[ -x /usr/lib/cups/backend/kavracapture ] || fail "no print backend"
[ "$(stat -c %a /usr/lib/cups/backend/kavracapture)" = 755 ] || fail "the print backend is not 0755"
[ -z "$(system_programs)" ] || fail "a system program was left running"
# The hive's version, as the version check reads it.
short=$(echo "$version" | cut -d. -f1-2)
"$folder/kavra-setup" CheckForPreviousVersionSilent "$version" 2>check.log
grep -q "installed version number $short" check.log || { cat check.log; fail "the hive has no Version $short"; }

# An older package over it is refused and the newer one keeps working.
dpkg-deb -R "$deb" older || fail "dpkg-deb -R"
sed -i "s/^Version: .*/Version: 0.0.1/" older/DEBIAN/control
sed -i "s/^version=.*/version=0.0.1/" older/DEBIAN/preinst older/DEBIAN/postinst older/DEBIAN/prerm
dpkg-deb -Zgzip -b older older.deb >/dev/null || fail "dpkg-deb -b"
if dpkg -i older.deb >older.log 2>&1; then cat older.log; fail "the older package was installed"; fi
grep -q "A newer version of Kavra Suite is already installed" older.log || { cat older.log; fail "no NewerVersionInstalled text"; }
[ "$(dpkg-query -W -f '${Version} ${Status}' "$name")" = "$version install ok installed" ] ||
  fail "the newer package is not installed: $(dpkg-query -W -f '${Version} ${Status}' "$name")"
[ -x "$folder/kavracore" ] && [ -f "$folder/system/plugincatalog/installed/installed_components.xml" ] ||
  fail "the newer install was damaged"

# An upgrade while a system program runs shuts it down first.
runtime=$scratch/runtime
mkdir -m 0700 "$runtime"
XDG_RUNTIME_DIR=$runtime HOME=$scratch "$folder/kavracore" >run.log 2>&1 &
started=$!
tries=0
while [ -z "$(system_programs)" ] && [ $tries -lt 100 ]; do sleep 0.1; tries=$((tries + 1)); done
[ -n "$(system_programs)" ] || { cat run.log; fail "the system program did not start"; }
XDG_RUNTIME_DIR=$runtime HOME=$scratch dpkg -i "$deb" >upgrade.log 2>&1 || { cat upgrade.log; fail "upgrade"; }
[ -z "$(system_programs)" ] || fail "the running system program was not shut down"
wait "$started" 2>/dev/null
started=

# Removal and purge.
dpkg -r "$name" >remove.log 2>&1 || { cat remove.log; fail "dpkg -r"; }
[ ! -e "$folder" ] || { find "$folder" | head; fail "$folder is left after dpkg -r"; }
[ ! -e /usr/lib/cups/backend/kavracapture ] || fail "the print backend is left"
[ -d /var/lib/kavra ] || fail "dpkg -r removed the machine hive"
dpkg -P "$name" >purge.log 2>&1 || { cat purge.log; fail "dpkg -P"; }
[ ! -e /var/lib/kavra ] || fail "/var/lib/kavra is left after dpkg -P"
echo "package test passed"
