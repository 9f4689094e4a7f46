#!/bin/sh
# The add-in's package of an installed copy of the stage, used as an office uses it: unpacked into
# a folder of its own, its component library loaded while the build folder is out of reach (an
# empty folder mounted over it in a mount namespace of the test's own). The library must load, its
# run path must name nothing of the build folder, and the package and the file beside it must name
# the copy as their install folder. Needs root (the mount) and a complete build:
#   installed_package_test.sh <build folder> <RewritePackage.cmake> <the office's program folder>
# Exit 77 (skipped) when not root, or when unshare, python3 or the office's UNO libraries are missing.
build=$1
rewrite=$2
office=$3
if [ "$(id -u)" != 0 ]; then
  echo "installed package test skipped: the mount over the build folder needs root"
  exit 77
fi
for tool in unshare python3 readelf cmake; do
  command -v "$tool" >/dev/null || { echo "installed package test skipped: no $tool"; exit 77; }
done
[ -e "$office/libuno_cppu.so.3" ] || { echo "installed package test skipped: no office in $office"; exit 77; }
[ -e "$build/stage/system/slideaddin.oxt" ] || { echo "no package in the stage: build slideaddin_oxt"; exit 1; }
scratch=$(mktemp -d /tmp/kavra-addin-installed.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
installed="$scratch/opt/kavra"
mkdir -p "$installed/system"
# The copy: what the package needs of the install (the component loads the rest at run time).
cp "$build/stage/system/slideaddin.oxt" "$build/stage/system/slideaddin.install-folder" "$installed/system/"
cmake -DINSTALLED="$installed" -P "$rewrite" || exit 1
fail=0
line=$(head -n 1 "$installed/system/slideaddin.install-folder")
[ "$line" = "$installed" ] || { echo "FAIL: slideaddin.install-folder names '$line'"; fail=1; }
mkdir "$scratch/cache"
python3 -c "import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])" \
  "$installed/system/slideaddin.oxt" "$scratch/cache" || exit 1
line=$(head -n 1 "$scratch/cache/install-folder")
[ "$line" = "$installed" ] || { echo "FAIL: the package's install-folder names '$line'"; fail=1; }
runpath=$(readelf -d "$scratch/cache/slideaddin_uno.so" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
case ":$runpath:" in
  *"$build"*) echo "FAIL: the component's run path names the build folder: $runpath"; fail=1 ;;
esac
# The office's own libraries come from its program folder, as in the office.
unshare -m sh -c '
  cd / && mount --make-rprivate / && mount -t tmpfs none "$1" || exit 3
  [ -z "$(ls -A "$1")" ] || exit 3
  LD_LIBRARY_PATH="$2" python3 -c "import ctypes, os, sys; ctypes.CDLL(sys.argv[1], mode=os.RTLD_NOW)" "$3/slideaddin_uno.so"
' sh "$build" "$office" "$scratch/cache"
loaded=$?
if [ "$loaded" = 3 ]; then
  echo "installed package test skipped: the build folder could not be hidden"
  exit 77
fi
[ "$loaded" = 0 ] || { echo "FAIL: the component library does not load with the build folder hidden"; fail=1; }
[ "$fail" = 0 ] && echo "the installed package loads and names its install"
exit "$fail"
