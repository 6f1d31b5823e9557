#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# The editor as a real window: started under Xvfb with a diagram, it stays
# up and draws, and SIGTERM ends it cleanly. Without any display it says so
# in one line instead of aborting.
# Usage: xvfbcheck.sh EDITOR DIAGRAM WORK
set -eu
editor=$1
diagram=$2
work=$3
rm -rf "$work"
mkdir -p "$work"

unset QT_QPA_PLATFORM
if env -u DISPLAY -u WAYLAND_DISPLAY "$editor" >"$work/nodisplay.out" 2>"$work/nodisplay.err"; then
    echo "started without a display"
    exit 1
fi
[ "$(wc -l <"$work/nodisplay.err")" -eq 1 ] && grep -q "^fbd-editor: no display" "$work/nodisplay.err" \
    || { cat "$work/nodisplay.err"; exit 1; }

cat >"$work/run.sh" <<'SH'
#!/bin/sh
# Inside Xvfb: start, wait, grab the screen, end with SIGTERM.
editor=$1 diagram=$2 work=$3
XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" "$editor" "$diagram" >"$work/editor.log" 2>&1 &
pid=$!
sleep 4
kill -0 "$pid" || { echo "the editor did not stay up"; cat "$work/editor.log"; exit 1; }
import -window root "$work/screen.png"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
echo "status $status"
SH
result=$(xvfb-run -a -s "-screen 0 1280x800x24" sh "$work/run.sh" "$editor" "$diagram" "$work")
echo "$result"
[ "$(echo "$result" | tail -1)" = "status 0" ] || { cat "$work/editor.log"; exit 1; }
colours=$(identify -format '%k' "$work/screen.png")
[ "$colours" -gt 16 ] || { echo "the screen is nearly blank: $colours colours"; exit 1; }
echo "the editor runs as a window"
