#!/usr/bin/env bash
# Runs the given test program against a private PulseAudio daemon: a null sink "speakers" as the
# default output, a virtual microphone "vmic" (48 kHz mono) fed through the sink "micsink", and a
# second microphone "usbmic" (44.1 kHz stereo, 24-bit) fed through "usbsink".
set -euo pipefail
test_program=$1

for tool in pulseaudio pactl paplay; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (packages pulseaudio and pulseaudio-utils)"
    exit 77
  fi
done

runtime=$(mktemp -d)
export XDG_RUNTIME_DIR=$runtime HOME=$runtime PULSE_SERVER=unix:$runtime/pulse/native
mkdir -p "$runtime/pulse"

pulseaudio -n --daemonize=no --exit-idle-time=-1 --log-target=stderr -F /dev/stdin \
  >"$runtime/pulse.log" 2>&1 <<PA &
load-module module-native-protocol-unix auth-anonymous=1 socket=$runtime/pulse/native
load-module module-null-sink sink_name=speakers rate=48000
load-module module-null-sink sink_name=micsink rate=48000 channels=1
load-module module-remap-source source_name=vmic master=micsink.monitor
load-module module-null-sink sink_name=usbsink rate=44100 channels=2 format=s24-32le
load-module module-remap-source source_name=usbmic master=usbsink.monitor
set-default-sink speakers
set-default-source vmic
PA
pulse_pid=$!

cleanup() {
  kill -CONT "$pulse_pid" 2>/dev/null || true
  kill "$pulse_pid" 2>/dev/null || true
  wait "$pulse_pid" 2>/dev/null || true
  rm -rf "$runtime"
}
trap cleanup EXIT

for _ in $(seq 200); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.05
done
if ! pactl info >/dev/null 2>&1; then
  echo "the PulseAudio daemon did not come up:"
  cat "$runtime/pulse.log"
  exit 1
fi

status=0
QUILLO_PULSE_PID=$pulse_pid "$test_program" || status=$?
if [ "$status" -ne 0 ]; then
  echo "--- PulseAudio log (last lines) ---"
  tail -n 40 "$runtime/pulse.log"
fi
exit "$status"
