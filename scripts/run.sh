#!/usr/bin/env bash
# Sets everything up, builds in Release and starts Zarnovik in the user's home
# folder, so that nothing the window writes by default lands in the checkout.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release

if [[ ! -x build/release/app/zarnovik ]]; then
  echo "The desktop program was not built: build/release/app/zarnovik is missing." >&2
  exit 1
fi
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "Zarnovik needs a graphical display: none is available here (neither DISPLAY nor WAYLAND_DISPLAY is set)."
  exit 1
fi
cd "${HOME:?HOME is not set}"
exec "$root/build/release/app/zarnovik"
