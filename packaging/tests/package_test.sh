#!/bin/sh
# The suite's Debian package on this machine: lintian, install (with its debug symbols package),
# reconfigure twice, an older package refused, an upgrade to a newer package while the system
# program runs, removal and purge, with the print queue the package adds and removes, the desktop
# entries, file types, commands and udev rules, and `dpkg -V` clean after each step; a markup page
# that a user added to the gallery kept by the removal and a reinstall; no named object of the
# suite's in /dev/shm after each step; a second package of the same build is the same file. Needs root and a complete build:
#   package_test.sh <build folder> <package version>
# Exit 77 (skipped) when not root, or when the machine holds the package or its folders already
# (they are left alone). Whatever happens, the test purges the package and removes what it made.
build=$1
version=$2
source=$(cd "$(dirname "$0")/../.." && pwd)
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
# The first configure files the machine's clip art into the gallery: three of its pictures stand
# for the thousands of the whole collection, whose filing takes minutes and has tests of its own.
clipart=
if [ -d /usr/share/openclipart/png ]; then
  clipart="$scratch/clipart"
  mkdir -p "$clipart/test"
  find /usr/share/openclipart/png -name '*.png' -size -64k | sort | head -3 | while read -r picture; do
    cp "$picture" "$clipart/test/"
  done
fi
export KAVRA_CLIP_ART_FOLDER="$clipart"
unset DISPLAY WAYLAND_DISPLAY
# The packages' own time stamps, not the caller's.
unset SOURCE_DATE_EPOCH

# A configure's install run waits while the set-up pass runs (the gallery files the system's clip
# art on a first install: minutes on a loaded machine) and at most 30 min and a half: so may dpkg.
configure_limit=1900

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
  if dpkg -s "$name-dbgsym" >/dev/null 2>&1; then
    dpkg -P "$name-dbgsym" >"$scratch/cleanup.log" 2>&1 || { echo "cleanup: dpkg -P $name-dbgsym failed"; cat "$scratch/cleanup.log"; }
  fi
  # Another dpkg of the machine (an apt run) may hold dpkg's lock for a while.
  tries=0
  while dpkg -s "$name" >/dev/null 2>&1; do
    dpkg -P "$name" >"$scratch/cleanup.log" 2>&1 || dpkg -P --force-remove-reinstreq "$name" >>"$scratch/cleanup.log" 2>&1 ||
      if grep -q "lock" "$scratch/cleanup.log" && [ $tries -lt 300 ]; then
        tries=$((tries + 1))
        sleep 1
        continue
      else
        echo "cleanup: dpkg -P failed"
        cat "$scratch/cleanup.log"
        break
      fi
  done
  # They did not exist before the test; while dpkg still lists the package they are its files.
  if ! dpkg -s "$name" >/dev/null 2>&1; then
    rm -rf "$folder" "$machine"
    rm -f "$backend"
  fi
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
# The debug package, made when the build has line tables at least.
symbols=$(ls "$scratch"/out/*.ddeb 2>/dev/null)
if grep -q '^KAVRA_DEBUG_LINES:BOOL=ON$' "$build/CMakeCache.txt"; then
  [ -f "$symbols" ] || fail "no debug symbols package made"
fi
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

# Each file of the debug package has the line tables of its program or library, and the package
# its copyright and changelog (those of the package it describes).
if [ -n "$symbols" ]; then
  dpkg-deb -x "$symbols" unpacked-symbols || fail "dpkg-deb -x of the debug symbols"
  for file in $(find unpacked-symbols -type f -name '*.debug'); do
    readelf -S "$file" 2>/dev/null | grep -q '\.debug_line' || fail "${file#unpacked-symbols} has no line tables"
  done
  [ "$(readlink "unpacked-symbols/usr/share/doc/$name-dbgsym")" = "$name" ] || fail "the debug package has no documentation of its own"
  [ "$(dpkg-deb -f "$symbols" Depends)" = "$name (= $version)" ] || fail "the debug package depends on: $(dpkg-deb -f "$symbols" Depends)"
fi
# The copyright file names the Expat parser the core library holds, with its licence.
if grep -qa 'expat_2\.' unpacked/opt/kavra/libkavracore.so; then
  awk '/^Files:/{f=/libkavracore\.so/} f&&/^License:/{print}' "unpacked/usr/share/doc/$name/copyright" | grep -q MIT ||
    fail "the copyright file does not give the licence of Expat, which libkavracore.so holds"
  grep -q '^License: MIT$' "unpacked/usr/share/doc/$name/copyright" || fail "the copyright file does not quote Expat's licence"
fi

# lintian: no error but those the package's overrides explain.
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" >lintian.log 2>&1 || { cat lintian.log; fail "lintian"; }
  if [ -n "$symbols" ]; then
    lintian --fail-on error "$symbols" >lintian-symbols.log 2>&1 || { cat lintian-symbols.log; fail "lintian of the debug symbols"; }
    ! grep -q 'debug-file-with-no-debug-symbols' lintian-symbols.log || { cat lintian-symbols.log; fail "lintian: debug files without debug information"; }
  fi
else
  echo "package test: no lintian on this machine, the package is not linted"
fi

# What every step leaves: the package's files as shipped, and the programs the package puts on
# the PATH resolvable and loadable.
files_intact() {
  verify=$(dpkg -V "$name" 2>&1)
  [ -z "$verify" ] || fail "dpkg -V after $1: $verify"
  for command in notebook gradebook gallery tools recorder markup scribepad view launch; do
    program=$(readlink -f "/usr/bin/kavra-$command")
    case "$program" in "$folder"/*) ;; *) fail "/usr/bin/kavra-$command does not lead into $folder after $1" ;; esac
    [ -x "$program" ] || fail "/usr/bin/kavra-$command is not a program after $1"
    ! ldd "$program" | grep -q "not found" || fail "kavra-$command lacks libraries after $1: $(ldd "$program" | grep 'not found')"
  done
  # A program of the install starts as every program does (the core from its folder, its
  # services, the system program when none runs) and ends through the orderly shut-down; the
  # system program it started ends as the package's scripts end it.
  KPL_DISPLAY_BACKEND=headless timeout 60 "$folder/kavra-coreinfo" >coreinfo.log 2>&1 ||
    { cat coreinfo.log; fail "kavra-coreinfo did not run after $1"; }
  grep -Eq '^([0-9]+) of \1 core services registered$' coreinfo.log || { cat coreinfo.log; fail "the core did not start after $1"; }
  grep -q '^stopped$' coreinfo.log || { cat coreinfo.log; fail "the core did not stop after $1"; }
  tries=0
  while [ -z "$(system_programs)" ] && [ $tries -lt 100 ]; do sleep 0.1; tries=$((tries + 1)); done
  [ -n "$(system_programs)" ] || fail "a program of the install did not start the system program after $1"
  "$folder/kavra-setup" ShutdownKavra "$version" >shutdown.log 2>&1 || { cat shutdown.log; fail "ShutdownKavra after $1"; }
  tries=0
  while [ -n "$(install_processes)" ] && [ $tries -lt 300 ]; do sleep 0.1; tries=$((tries + 1)); done
  [ -z "$(install_processes)" ] || { cat shutdown.log; fail "the system program did not end after $1"; }
  no_objects_left "$1"
}
mime_default() {
  XDG_DATA_DIRS=/usr/share xdg-mime query default "$1" 2>/dev/null
}
# The named objects in /dev/shm of the programs this test and the package's configure runs start
# (their namespaces): none once they have ended. The configure runs' namespaces are named by the
# script's process; those that were there before the test are not ours.
ls /dev/shm | grep -E "^kavra\.0\.setup\." | sort >"$scratch/objects-before"
no_objects_left() {
  left=$(ls /dev/shm | grep -E "^kavra\.0\.(setup\.|package\.$$\.)" | sort | comm -23 - "$scratch/objects-before")
  [ -z "$left" ] || fail "named objects of the suite left in /dev/shm after $1: $(echo $left | head -c 400)"
}

# Install.
timeout "$configure_limit" dpkg -i "$deb" >install.log 2>&1 || { cat install.log; fail "dpkg -i"; }
# The install run used a home folder of its own (the programs started below run as the caller).
[ -z "$(ls -A "$HOME")" ] || fail "the install run wrote into the caller's home: $(ls -A "$HOME")"
# The gallery's items and index are in the machine hive's folder, not in the install's.
for data in gallery-data system/app_gallery; do
  [ "$(readlink "$folder/$data")" = "$machine/${data#system/}" ] || fail "$folder/$data does not lead to the machine hive"
done
# A user adds a markup page to the gallery: the markup program leaves it in the user's markups
# folder (a page of a notebook), and the gallery files it as it loads its items (here its install
# pass, which runs without a display and loads them when it has a collection to import: the
# shipped one again, as a configure hands it over).
markups=$XDG_DATA_HOME/kavra/markups
mkdir -p "$markups"
cp "$source/modules/objectmodel/fuzz/corpus/ink_reader/golden.ink" "$markups/01_02_2026_10_00_00.ink"
ls -A "$machine/gallery-data" | sort >gallery-before
mkdir -p "$folder/gallery-data/install"
cp "$folder/share/setup/gallery/samples.kcf" "$folder/gallery-data/install/"
KPL_DISPLAY_BACKEND=headless timeout 300 "$folder/gallery" -install >gallery.log 2>&1 || { cat gallery.log; fail "gallery -install"; }
[ ! -e "$markups/01_02_2026_10_00_00.ink" ] || { cat gallery.log; fail "the gallery did not take the markup page"; }
ls -A "$machine/gallery-data" | sort | comm -13 gallery-before - >markup-files
[ -s markup-files ] || fail "the markup page is not among the gallery's items in $machine/gallery-data"
markup_kept() {
  while read -r file; do
    [ -f "$machine/gallery-data/$file" ] || fail "the markup page's $file is lost after $1"
  done <markup-files
}
files_intact install
for entry in /usr/share/applications/kavra-*.desktop; do
  desktop-file-validate "$entry" || fail "$entry is not a valid desktop entry"
done
for command in notebook gradebook gallery tools recorder markup scribepad view launch; do
  grep -q "^Icon=kavra-$command$" "/usr/share/applications/kavra-$command.desktop" || fail "no desktop entry for kavra-$command"
  [ -f "/usr/share/icons/hicolor/48x48/apps/kavra-$command.png" ] || fail "no icon for kavra-$command"
done
for type in application/x-kavra-Notebook.ink application/x-kavra-notebook.ink; do
  [ "$(mime_default "$type")" = kavra-notebook.desktop ] || fail "xdg-mime answers '$(mime_default "$type")' for $type"
done
[ -f /lib/udev/rules.d/70-kavrasuite.rules ] || fail "the udev rules are not where udev reads them"
[ ! -e "$folder/drivers" ] || fail "the udev rules are left in $folder"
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
if [ -n "$clipart" ]; then
  [ -f "$machine/app_gallery/clipart.stamp" ] || { cat install.log; fail "the install pass filed no clip art"; }
fi
# The hive's version, as the version check reads it; the install run used its own home folder.
short=$(echo "$version" | cut -d. -f1-2)
"$folder/kavra-setup" CheckForPreviousVersionSilent "$version" 2>check.log
grep -q "installed version number $short" check.log || { cat check.log; fail "the hive has no Version $short"; }
grep -q "Previous Location: $folder" check.log || { cat check.log; fail "the hive has no InstallLocation"; }
# The notebook's settings page shows the version of the descriptor the package ships.
grep -q 'NAME="app_kavrasuite"' "$folder/system/plugincatalog/installed/app_kavrasuite.kcd" ||
  fail "the installed list has no app_kavrasuite descriptor"
# The system program found the machine hive through the link: its component manager's settings
# are there.
strings -el "$machine"/registry.db* | grep -q "Component Manager" || fail "the system program did not write to the machine hive"
# The installed package's presentation add-in inserts a question slide in a real Impress, with
# the build folder out of reach.
sh "$(dirname "$0")/addin_impress_test.sh" "$build" "$(cd "$(dirname "$0")/../.." && pwd)" "$folder"
case $? in
  0 | 77) ;;
  *) fail "the installed package's add-in in Impress" ;;
esac
tries=0
while [ -n "$(install_processes)" ] && [ $tries -lt 100 ]; do sleep 0.1; tries=$((tries + 1)); done
[ -z "$(install_processes)" ] || fail "a program of the install was left running by the add-in's office"

# The debug symbols install beside it and verify clean; they go again before the package does.
if [ -n "$symbols" ]; then
  timeout 300 dpkg -i "$symbols" >symbols.log 2>&1 || { cat symbols.log; fail "dpkg -i of the debug symbols"; }
  verify=$(dpkg -V "$name-dbgsym" 2>&1)
  [ -z "$verify" ] || fail "dpkg -V of the debug symbols: $(echo "$verify" | head -5)"
  [ -f "/usr/share/doc/$name-dbgsym/copyright" ] || fail "the debug symbols' documentation does not lead to the package's"
  timeout 300 dpkg -P "$name-dbgsym" >symbols.log 2>&1 || { cat symbols.log; fail "dpkg -P of the debug symbols"; }
fi

# Reconfigured twice: each time the components are installed again and nothing is lost.
for round in 1 2; do
  if command -v dpkg-reconfigure >/dev/null; then
    timeout "$configure_limit" dpkg-reconfigure -fnoninteractive "$name" >reconfigure.log 2>&1 || { cat reconfigure.log; fail "reconfigure $round"; }
  else
    timeout "$configure_limit" /var/lib/dpkg/info/$name.postinst configure "$version" >reconfigure.log 2>&1 ||
      { cat reconfigure.log; fail "reconfigure $round"; }
  fi
  [ -f "$folder/system/plugincatalog/installed/installed_components.xml" ] || { cat reconfigure.log; fail "reconfigure $round lost the installed list"; }
  [ -z "$(install_processes)" ] || fail "a program of the install was left running after reconfigure $round"
  files_intact "reconfigure $round"
done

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

# An upgrade to a newer package while a system program runs shuts it down first.
newer=$version+1
dpkg-deb -R "$deb" newer || fail "dpkg-deb -R"
sed -i "s/^Version: .*/Version: $newer/" newer/DEBIAN/control
sed -i "s/^version=.*/version=$newer/" newer/DEBIAN/preinst newer/DEBIAN/postinst newer/DEBIAN/prerm
dpkg-deb -Zgzip -b newer newer.deb >/dev/null || fail "dpkg-deb -b"
"$folder/kavracore" >run.log 2>&1 &
started=$!
tries=0
while [ -z "$(system_programs)" ] && [ $tries -lt 100 ]; do sleep 0.1; tries=$((tries + 1)); done
[ -n "$(system_programs)" ] || { cat run.log; fail "the system program did not start"; }
timeout "$configure_limit" dpkg -i newer.deb >upgrade.log 2>&1 || { cat upgrade.log; fail "upgrade"; }
grep -q "Unpacking $name ($newer) over ($version)" upgrade.log || { cat upgrade.log; fail "no upgrade"; }
wait "$started" 2>/dev/null
started=
[ -z "$(install_processes)" ] || fail "the running system program was not shut down"
[ -f "$folder/system/plugincatalog/installed/installed_components.xml" ] || fail "the upgrade lost the installed list"
if [ -n "$queues" ]; then
  [ "$(queue_lines)" = "kavra_Print_Capture kavracapture:/" ] || fail "the upgrade lost the print queue: $(queue_lines)"
fi
files_intact upgrade

# Removal and purge.
timeout 300 dpkg -r "$name" >remove.log 2>&1 || { cat remove.log; fail "dpkg -r"; }
[ ! -e "$folder" ] || { find "$folder" | head; fail "$folder is left after dpkg -r"; }
[ ! -e "$backend" ] || fail "the print backend is left"
if [ -n "$queues" ]; then
  [ -z "$(queue_lines)" ] || fail "the print queue is left after dpkg -r: $(queue_lines)"
fi
[ -f "$machine/registry.db" ] || fail "dpkg -r removed the machine hive"
[ ! -e /lib/udev/rules.d/70-kavrasuite.rules ] || fail "the udev rules are left after dpkg -r"
markup_kept "dpkg -r"
no_objects_left "dpkg -r"
# Installed again, the gallery has its items as they were.
timeout "$configure_limit" dpkg -i newer.deb >reinstall.log 2>&1 || { cat reinstall.log; fail "install after dpkg -r"; }
markup_kept "the install after dpkg -r"
[ "$(readlink "$folder/gallery-data")" = "$machine/gallery-data" ] || fail "the reinstall does not lead to the gallery's items"
no_objects_left "the install after dpkg -r"
# The purge removes the suite's named objects that no process uses (a program that was killed
# left them), not one that a process holds. They are of a namespace that no program runs in here
# (the last program of a namespace to end removes its objects itself).
leftover=/dev/shm/kavra.0.package-left.$$.s.leftover
held=/dev/shm/kavra.0.package-left.$$.s.held
: >"$leftover"
: >"$held"
exec 8<"$held"
timeout 300 dpkg -P "$name" >purge.log 2>&1 || { cat purge.log; fail "dpkg -P"; }
[ -e "$held" ] || fail "dpkg -P removed a named object that a process holds"
exec 8<&-
rm -f "$held"
[ ! -e "$leftover" ] || fail "dpkg -P left a named object of the suite that no process uses"
no_objects_left "dpkg -P"
[ ! -e "$machine" ] || fail "$machine is left after dpkg -P"
if [ -z "$had_cups" ]; then
  [ ! -e /usr/lib/cups ] || fail "/usr/lib/cups, made for the backend, is left after dpkg -P"
fi
# Nothing of ours is left: files, commands, entries, file types and the caller's own files.
left=$(ls -d /usr/bin/kavra-* /usr/share/applications/kavra-* /usr/share/icons/hicolor/*/*/kavra-* \
  /usr/share/mime/packages/kavrasuite.xml /lib/udev/rules.d/70-kavrasuite.rules /usr/share/doc/$name 2>/dev/null)
[ -z "$left" ] || fail "left after dpkg -P: $left"
for type in application/x-kavra-Notebook.ink application/x-kavra-notebook.ink; do
  case "$(mime_default "$type")" in *kavra*) fail "xdg-mime still answers $(mime_default "$type") for $type after dpkg -P" ;; esac
done
# The programs run as the caller wrote no file associations of their own beside the package's.
ours=$(grep -rls "$folder" "$XDG_DATA_HOME/applications" "$XDG_DATA_HOME/mime/packages" "$XDG_CONFIG_HOME/mimeapps.list" 2>/dev/null)
[ -z "$ours" ] || fail "file associations of ours in the caller's home: $ours"
! grep -qs "kavra" "$XDG_CONFIG_HOME/mimeapps.list" || fail "defaults of ours in the caller's mimeapps.list: $(cat "$XDG_CONFIG_HOME/mimeapps.list")"
# A second package of the same build, made after the programs ran: the same files, byte for byte.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/again" >cpack-again.log 2>&1 || { cat cpack-again.log; fail "cpack again"; }
for first in "$deb" $symbols; do
  again="$scratch/again/$(basename "$first")"
  [ -f "$again" ] || fail "the second packaging made no $(basename "$first")"
  cmp -s "$first" "$again" && continue
  # Which of the package's files differ, when any do.
  dpkg-deb -e "$first" control-first && dpkg-deb -e "$again" control-again || fail "dpkg-deb -e"
  fail "two packages of one build differ: $(basename "$first"): $(diff control-first/md5sums control-again/md5sums | head -5)"
done
echo "package test passed"
