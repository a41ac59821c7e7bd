#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds the program and starts it.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/install-deps.sh

cmake -S . -B build/release -G Ninja -DORVANEDEC_UI=ON
cmake --build build/release -j"$(nproc)"

program=build/release/app/orvanedec
if [[ ! -x $program ]]; then
  echo "Built the decoder; the program itself ($program) is not part of this checkout yet." >&2
  exit 0
fi
exec "$program" "$@"
