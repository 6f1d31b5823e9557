#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# The editor as a screen reader sees it: a private X server, a private
# D-Bus session with the accessibility bus and its registry, and
# screenreader.py doing a whole task through the accessible tree and keys.
# Exits 77 (skipped) with a line when a piece of that stack is missing.
# Usage: screenreader.sh FBD_EDITOR SCRIPT_DIR
set -eu
editor=$1
scripts=$2
launcher=/usr/libexec/at-spi-bus-launcher
for tool in xvfb-run dbus-run-session xprop xdotool /usr/bin/python3 "$launcher"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "screenreader: $tool is missing (Debian: xvfb x11-utils xdotool dbus at-spi2-core python3-pyatspi); skipped"
        exit 77
    fi
done
if ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
    echo "screenreader: python3-pyatspi is missing; skipped"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/home/.config" \
    XDG_DATA_HOME="$work/home/.local/share"
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS

# Inside the session: the accessibility bus, named on the X server's root
# window (where Qt 5 looks for it first, so it is connected before the
# window registers) and in AT_SPI_BUS_ADDRESS as desktops' sessions name it
# (which the editor must cope with on Qt 6), its registry started, then the
# editor and the task.
cat > "$work/session.sh" <<'EOF'
#!/bin/sh
set -eu
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
address=""
for _ in $(seq 50); do
    address=$(dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
        2>/dev/null | sed -n 's/.*string "\(.*\)"/\1/p')
    [ -n "$address" ] && break
    sleep 0.1
done
[ -n "$address" ] || { echo "screenreader: the accessibility bus did not start"; exit 1; }
xprop -root -f AT_SPI_BUS 8s -set AT_SPI_BUS "$address"
dbus-send --bus="$address" --print-reply --dest=org.a11y.atspi.Registry /org/a11y/atspi/accessible/root \
    org.freedesktop.DBus.Properties.Get string:org.a11y.atspi.Accessible string:Name >/dev/null 2>&1 || true
AT_SPI_BUS_ADDRESS="$address" LC_ALL=C.UTF-8 LANGUAGE= QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$EDITOR" "$WORK/task.xml" \
    >"$WORK/editor.log" 2>&1 &
status=0
/usr/bin/python3 "$SCRIPTS/screenreader.py" "$WORK/task.xml" || status=$?
kill $! 2>/dev/null || true
exit $status
EOF
chmod +x "$work/session.sh"

# An empty project of its own, saved in place by Ctrl+S.
cat > "$work/task.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<project xmlns="http://www.plcopen.org/xml/tc6_0201">
  <fileHeader companyName="c" productName="p" productVersion="1" creationDateTime="2026-01-01T00:00:00"/>
  <contentHeader name="task" modificationDateTime="2026-01-01T00:00:00">
    <coordinateInfo>
      <fbd><scaling x="1" y="1"/></fbd>
      <ld><scaling x="1" y="1"/></ld>
      <sfc><scaling x="1" y="1"/></sfc>
    </coordinateInfo>
  </contentHeader>
  <types>
    <dataTypes/>
    <pous>
      <pou name="main" pouType="program">
        <body><FBD/></body>
      </pou>
    </pous>
  </types>
  <instances><configurations/></instances>
</project>
EOF

status=0
# -noreset: the root window keeps the bus's name between clients.
EDITOR="$editor" SCRIPTS="$scripts" WORK="$work" timeout 300 \
    xvfb-run -a -s "-noreset -screen 0 1280x1024x24" dbus-run-session -- "$work/session.sh" || status=$?
if [ "$status" -ne 0 ]; then
    echo "screenreader: failed ($status); the editor said:"
    cat "$work/editor.log" 2>/dev/null || true
fi
exit $status
