#!/bin/sh
# The presentation add-in of the installed Debian package in a real Impress: the package's
# add-in installed with unopkg into a private profile, the office started on a display of the
# test's own without a window manager, and a question slide inserted through the add-in's command,
# saved and read again, while the build folder is out of reach (an empty folder mounted over it in
# a mount namespace of the test's own). The UNO client is the add-in's Impress test program, copied
# out of the build folder first; it runs on the platform library of the install, given to its own
# loader only (the office it starts must find that library through the package alone).
#   addin_impress_test.sh <build folder> <source folder> <install folder>
# Exit 77 (skipped) when not root, or when the office, Xvfb or the test program are missing.
build=$1
source=$2
installed=$3
program="$build/apps/slideaddin/slideaddin_impress_tests"
if [ "$(id -u)" != 0 ]; then
  echo "installed add-in test skipped: the mount over the build folder needs root"
  exit 77
fi
for tool in unshare Xvfb xwininfo; do
  command -v "$tool" >/dev/null || { echo "installed add-in test skipped: no $tool"; exit 77; }
done
[ -x /usr/lib/libreoffice/program/soffice.bin ] || { echo "installed add-in test skipped: no office"; exit 77; }
[ -x "$program" ] || { echo "installed add-in test skipped: no $program"; exit 77; }
[ -f "$installed/system/slideaddin.oxt" ] || { echo "FAIL: no add-in package in $installed/system"; exit 1; }
[ -f "$installed/libkplatform.so" ] || { echo "FAIL: no platform library in $installed"; exit 1; }
scratch=$(mktemp -d /tmp/kavra-addin-deb.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
loader=$(readelf -l "$program" | sed -n 's/.*interpreter: \(.*\)]$/\1/p')
[ -x "$loader" ] || { echo "installed add-in test skipped: no program loader"; exit 77; }
cp "$program" "$source/tests/support/x11-session" "$scratch/" || exit 1
unshare -m sh -c '
  cd / && mount --make-rprivate / && mount -t tmpfs none "$1" || exit 3
  [ -z "$(ls -A "$1")" ] || exit 3
  KAVRA_ADDIN_PACKAGE="$2/system/slideaddin.oxt" KAVRA_X11_SESSION=none:1280x1024x24 \
    "$3/x11-session" "$4" --library-path "$2" "$3/slideaddin_impress_tests" \
    --gtest_filter=RealImpress.InsertingAnAbcSlideKeepsItsTagsThroughSaveAndReload
' sh "$build" "$installed" "$scratch" "$loader" >"$scratch/run.log" 2>&1
ran=$?
if [ "$ran" = 3 ]; then
  echo "installed add-in test skipped: the build folder could not be hidden"
  exit 77
fi
if [ "$ran" != 0 ] || ! grep -q '^\[       OK \] RealImpress.InsertingAnAbcSlideKeepsItsTagsThroughSaveAndReload' "$scratch/run.log"; then
  cat "$scratch/run.log"
  echo "FAIL: no question slide from the installed package's add-in in Impress"
  exit 1
fi
echo "the installed package's add-in inserted a question slide in Impress"
