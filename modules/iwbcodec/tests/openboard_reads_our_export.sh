#!/usr/bin/env bash
# Our IWB export as another IWB client reads it: the staged notebook opens a two-page lesson and
# saves it with the IWB type (File > Save As, as a user does), then Debian's OpenBoard opens that
# export on the same display. Passes when OpenBoard's imported document has the lesson's two pages,
# its first page shows the text (dark pixels on the board where OpenBoard draws it) and its second
# page holds the rectangle.
#
#   modules/iwbcodec/tests/openboard_reads_our_export.sh [build folder]    (default: build)
#
# Needs Xvfb, xdotool, xwd and python3 (scripts/deps installs them), the openboard package (installed
# here when missing: the test run does not need it) and a built stage (the notebook_x11_tests target
# builds it). Runs on its own display (a free number the X server picks) and folders.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
notebook="$build/stage/notebook"
if ! command -v OpenBoard >/dev/null; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends openboard
fi
[ -x "$notebook" ] || { echo "no staged notebook in $build/stage"; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kavra-openboard.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work"/{home,documents,config,data,state,runtime,tmp,obhome}
chmod 700 "$work/runtime"
# The server picks a free display number and writes it to descriptor 3 once it accepts
# connections, as tests/support/x11-session starts its servers.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >"$work/server.log" 2>&1 &
pids+=($!)
number=""
if ! read -r -t 10 number <"$work/display" || [ -z "$number" ]; then
  echo "Xvfb gave no display number in 10 s:"
  cat "$work/server.log"
  exit 1
fi
export DISPLAY=":$number"

# Polls `$1` (a shell condition) every 0.2 s for up to `$2` seconds.
wait_for() {
  local until=$((SECONDS + $2))
  while [ $SECONDS -lt $until ]; do eval "$1" && return 0; sleep 0.2; done
  return 1
}

# The lesson: a text on page 1, a rectangle on page 2.
python3 - "$work/documents/lesson.iwb" <<'EOF'
import sys, zipfile
content = ('<?xml version="1.0" encoding="UTF-8"?><iwb xmlns:iwb="http://www.imsglobal.org/xsd/iwb_v1p0" '
           'xmlns:svg="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">'
           '<svg:svg viewbox="0 0 800 600"><svg:pageset><svg:page id="p1">'
           '<svg:textarea x="100" y="100" width="500" height="60" font-family="DejaVu Sans" font-size="40" '
           'fill="#000000">Fractions &amp; decimals</svg:textarea></svg:page><svg:page id="p2">'
           '<svg:rect x="100" y="100" width="200" height="100" fill="#ff0000"/></svg:page></svg:pageset>'
           '</svg:svg></iwb>')
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('content.xml', content)
EOF

# The notebook saves it as IWB: File > Save As (a click on the menu, then on the item: the frame
# sits at the screen's origin), the name, the IWB type (the last whose name begins with B), every page.
HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" \
  XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp" "$notebook" "$work/documents/lesson.iwb" \
  >"$work/notebook.log" 2>&1 &
pids+=($!)
wait_for '[ -n "$(xdotool search --name "Untitled - Notebook" 2>/dev/null)" ]' 60 || { echo "no notebook"; exit 1; }
sleep 3 # the splash goes
export_path="$work/home/exported.iwb"
for attempt in 1 2 3; do
  xdotool mousemove 17 9 click 1; sleep 0.5; xdotool mousemove 40 97 click 1
  wait_for '[ -n "$(xdotool search --name "Save As" 2>/dev/null)" ]' 10 && break
  xdotool key Escape
done
dialog=$(xdotool search --name "Save As" | head -1)
timeout 20 xdotool windowfocus --sync "$dialog" key ctrl+a BackSpace type --delay 20 exported
timeout 20 xdotool windowfocus --sync "$dialog" key Tab B B
sleep 0.3
timeout 20 xdotool windowfocus --sync "$dialog" key Return
wait_for '[ -n "$(xdotool search --name "Select Pages" 2>/dev/null)" ]' 20 || { echo "no page choice"; exit 1; }
timeout 20 xdotool windowfocus --sync "$(xdotool search --name "Select Pages" | head -1)" key Return
wait_for '[ -s "$export_path" ]' 20 || { echo "no export"; exit 1; }
sleep 1
kill "${pids[-1]}" 2>/dev/null || true

# OpenBoard opens the export: it imports it as a document of its own and shows its first page.
HOME="$work/obhome" XDG_RUNTIME_DIR="$work/runtime" OpenBoard "$export_path" >"$work/openboard.log" 2>&1 &
pids+=($!)
documents="$work/obhome/.local/share/OpenBoard/document"
# The imported document is the one whose pages hold the lesson's text.
wait_for 'grep -rlq "Fractions" "$documents" 2>/dev/null' 60 || { echo "OpenBoard imported no text"; cat "$work/openboard.log"; exit 1; }
sleep 5 # drawn
imported=$(dirname "$(grep -rl "Fractions" "$documents" | grep 'page[0-9]*\.svg$' | head -1)")
pages=$(ls "$imported" | grep -c '^page[0-9]*\.svg$')
xwd -root -silent >"$work/board.xwd"
dark=$(python3 - "$work/board.xwd" <<'EOF'
import struct, sys
d = open(sys.argv[1], 'rb').read()
h = struct.unpack('>25I', d[:100])
size, width, height, line, colours = h[0], h[4], h[5], h[12], h[19]
start = size + colours * 12
dark = 0
# The board below OpenBoard's top bar and above its bottom palette, off its side handles.
for y in range(90, 980):
    row = start + y * line
    for x in range(60, width - 60, 2):
        b, g, r = d[row + 4 * x], d[row + 4 * x + 1], d[row + 4 * x + 2]
        dark += r < 80 and g < 80 and b < 80
print(dark)
EOF
)
# The second page's rectangle: OpenBoard takes a shape in as a picture of its own (or as a shape),
# besides the page's white background rectangle.
shapes=0
for page in "$imported"/page*.svg; do
  grep -q "Fractions" "$page" && continue
  grep -qE '<(image|polygon|path|ellipse) |<rect [^>]*fill="(#ff0000|red)"' "$page" && shapes=$((shapes + 1))
done
echo "OpenBoard: $pages pages, $dark dark pixels on the first page, $shapes other pages with the rectangle"
[ "$pages" -eq 2 ] && [ "$dark" -gt 100 ] && [ "$shapes" -eq 1 ] && echo PASS && exit 0
echo FAIL
exit 1
