#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Lists the tracked sources, scripts and CMake files without an SPDX licence
# line; exits non-zero when there is any.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
missing=0
while IFS= read -r file; do
  if ! head -n 5 "$file" | grep -q 'SPDX-License-Identifier: GPL-3.0-or-later'; then
    echo "$file"
    missing=$((missing + 1))
  fi
done < <(git ls-files -- '*.h' '*.cpp' '*.sh' '*CMakeLists.txt')
if [[ $missing -gt 0 ]]; then
  echo "check-spdx: $missing file(s) without 'SPDX-License-Identifier: GPL-3.0-or-later' in their first lines" >&2
  exit 1
fi
