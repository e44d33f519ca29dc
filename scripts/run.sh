#!/usr/bin/env bash
# `make run`: starts Quillo, and before it the local development backend when the build points at one
# on this machine (or reuses one already serving for this user); the backend stops with Quillo.
set -euo pipefail
build=${1:-build}
shift || true
# shellcheck source=/dev/null
. "$build/backend/settings.sh"
data=${XDG_DATA_HOME:-$HOME/.local/share}/quillo-backend

started=""
if [[ "$QUILLO_BACKEND_URL" =~ ^http://(127\.0\.0\.1|localhost):([0-9]+)/?$ ]]; then
  port=${BASH_REMATCH[2]}
  health=$(curl -s --max-time 2 "http://127.0.0.1:$port/health" || true)
  if [ -n "$health" ]; then
    # Reuse only this user's backend on this data folder, never something else on the port.
    if grep -q '"service":"quillo-backend"' <<<"$health" && grep -q "\"uid\":$(id -u)[,}]" <<<"$health" &&
      grep -qF "\"data\":\"$data\"" <<<"$health"; then
      echo "run: using the backend already serving on port $port"
    else
      echo "run: port $port answers, but not as this user's backend ($health)" >&2
      exit 1
    fi
  else
    "$build/backend/quillo-backend" --port "$port" --data "$data" --client-key "$QUILLO_AUTH_CLIENT_KEY" &
    started=$!
    trap 'kill "$started" 2>/dev/null || true; wait "$started" 2>/dev/null || true' EXIT
    for _ in $(seq 100); do
      kill -0 "$started" 2>/dev/null || { echo "run: the backend did not start" >&2; exit 1; }
      curl -s --max-time 1 "http://127.0.0.1:$port/health" >/dev/null && break
      sleep 0.1
    done
    echo "run: backend on port $port, data in $data"
  fi
fi
"$build/quillo" "$@"
