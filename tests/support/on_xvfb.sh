#!/usr/bin/env bash
# on_xvfb.sh WIDTHxHEIGHT AREA_HEIGHT PROGRAM [ARGS...]: runs a Qt program on a private Xvfb
# screen of that size whose available area, as a taskbar along the bottom leaves it, is the top
# AREA_HEIGHT rows. Exits 77 when this machine has no Xvfb or xprop.
set -u
size=$1 area_height=$2
shift 2
for tool in Xvfb xprop; do
  command -v "$tool" >/dev/null || { echo "on_xvfb: no $tool on this machine"; exit 77; }
done
dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$dir/display" >"$dir/xvfb.out" 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$dir"' EXIT
for _ in $(seq 1 100); do
  [ -s "$dir/display" ] && break
  sleep 0.1
done
[ -s "$dir/display" ] || { cat "$dir/xvfb.out"; exit 1; }
export DISPLAY=":$(head -n 1 "$dir/display")" QT_QPA_PLATFORM=xcb
# What a desktop's window manager publishes (kept: -noreset, as xprop is the only client yet), and Qt reads as the screen's available area.
width=${size%x*}
xprop -root -f _NET_SUPPORTED 32a -set _NET_SUPPORTED _NET_WORKAREA
xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 0, $width, $area_height"
export ORVADO_EXPECTED_AREA="0,0 ${width}x$area_height"
"$@"
