#!/usr/bin/env bash
# End-to-end suite: the real program under Xvfb with PulseAudio, driven through WebKitWebDriver.
# Usage: tests/e2e/run.sh [build folder] [test files…]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
shift || true

export QUILLO_BINARY=$build/quillo QUILLO_XCLOSE=$build/tools/xclose/quillo_xclose
export QUILLO_PASTE_WINDOW=$build/tests/unit/paste_x11/paste_test_window
export QUILLO_KEYLOG=$build/tools/keylog/quillo_keylog
export QUILLO_BACKEND=$build/backend/quillo-backend
[ -x "$QUILLO_BINARY" ] || { echo "e2e: $QUILLO_BINARY is missing; build first" >&2; exit 1; }
[ -d "$here/../node_modules/webdriverio" ] || { echo "e2e: run scripts/deps.sh first (npm ci in tests/)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quillo-e2e.XXXXXX")
logs=$here/artifacts
mkdir -p "$logs" "$work/run" "$work/home"
chmod 700 "$work/run"

pids=()
cleanup() {
  local status=$?
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
  exit $status
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A display of our own: Xvfb picks a free number and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$logs/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { echo "e2e: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
export XDG_RUNTIME_DIR=$work/run HOME=$work/home NO_AT_BRIDGE=1
export XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache

# Sound: a null sink for playback, and a virtual microphone that tests feed with paplay.
pulseaudio -n --daemonize=no --exit-idle-time=-1 --log-target=stderr -F /dev/stdin \
  >"$logs/pulse.log" 2>&1 <<'PA' &
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=speakers rate=48000
load-module module-null-sink sink_name=micsink rate=48000 channels=1
load-module module-remap-source source_name=vmic master=micsink.monitor
set-default-sink speakers
set-default-source vmic
PA
pids+=($!)
for _ in $(seq 200); do
  xdpyinfo >/dev/null 2>&1 && pactl info >/dev/null 2>&1 && break
  sleep 0.05
done
pactl info >/dev/null 2>&1 || { echo "e2e: PulseAudio did not start" >&2; exit 1; }

if [ $# -gt 0 ]; then files=("$@"); else files=("$here"/*.test.js); fi
# One file at a time: they share the display, and some click on it.
node --test --test-reporter=spec --test-concurrency=1 "${files[@]}"
