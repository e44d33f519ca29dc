# Sourced by the test runners: a private X display and, on request, a sound server, both ended with the runner.
# Sets DISPLAY, XDG_RUNTIME_DIR, HOME and QUILLO_SCREEN_PIXELS; logs go to $logs.

work=$(mktemp -d "${TMPDIR:-/tmp}/quillo-desktop.XXXXXX")
mkdir -p "$logs" "$work/run" "$work/home" "$work/tmp"
chmod 700 "$work/run"
# Every temporary folder the tests make lands in here, so whatever a test left is removed with it.
export TMPDIR=$work/tmp

pids=()
cleanup() {
  local status=$?
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  # Programs a failed test left running (they live in a folder under $work) would write on.
  local left
  for left in $(grep -lzs "^XDG_RUNTIME_DIR=$work/" /proc/[0-9]*/environ | cut -d/ -f3); do
    [ "$left" != $$ ] && kill -KILL "$left" 2>/dev/null || true
  done
  rm -rf "$work" 2>/dev/null || { sleep 0.5; rm -rf "$work"; }
  exit $status
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A display of our own: Xvfb picks a free number and writes it to fd 3.
start_display() {
  # The screen's pixels, as a monitor would show them, in an XWD file tests can read.
  Xvfb -displayfd 3 -screen 0 "${1:-1280x800x24}" -fbdir "$work" -nolisten tcp 3>"$work/display" >"$logs/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
  [ -s "$work/display" ] || { echo "desktop: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$work/display")"
  export XDG_RUNTIME_DIR=$work/run HOME=$work/home NO_AT_BRIDGE=1 QUILLO_SCREEN_PIXELS=$work/Xvfb_screen0
  export XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
  for _ in $(seq 200); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
}

# Sound: a null sink for playback, and a virtual microphone that tests feed with paplay.
start_sound() {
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
  for _ in $(seq 200); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
  pactl info >/dev/null 2>&1 || { echo "desktop: PulseAudio did not start" >&2; exit 1; }
}
