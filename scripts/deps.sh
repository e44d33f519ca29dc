#!/usr/bin/env bash
# Installs what the build, the tests and the program need, skipping what is there already.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential g++ cmake ninja-build pkg-config clang-format
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  libx11-dev libxi-dev libxtst-dev
  libpulse-dev libsoxr-dev libsamplerate0-dev libspeexdsp-dev
  libboost1.81-dev libboost-url1.81-dev libssl-dev
  libcurl4-openssl-dev nlohmann-json3-dev libsodium-dev libbrotli-dev libzip-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  nodejs npm
  xvfb xauth x11-utils xdotool xclip trayer dbus-x11 xdg-utils xterm xcompmgr
  pulseaudio pulseaudio-utils sox espeak-ng
  libsqlite3-dev libpocketsphinx-dev pocketsphinx-en-us wordnet-base curl
  webkit2gtk-driver brotli gzip
  minisign
  fonts-inter fonts-noto-color-emoji
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done
# nodejs from another source (no Debian package) is fine when a recent enough node is on PATH.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Front-end packages, from the committed lock file; redone only when the lock file changed.
for dir in web tests tools/wordtable; do
  [ -f "$dir/package-lock.json" ] || continue
  stamp=$dir/node_modules/.quillo-lock-stamp
  if [ ! -f "$stamp" ] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$dir/package-lock.json" "$stamp"
  fi
done
