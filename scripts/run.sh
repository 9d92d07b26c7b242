#!/usr/bin/env bash
# Installs what is missing, builds Tarvo2 and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
exec ./build/app/tarvo2
