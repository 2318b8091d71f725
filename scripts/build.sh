#!/usr/bin/env bash
# The main job: install what the build needs, build the plug-ins and everything else, put
# what we ship into dist/ (dist/linux-i686 for the workbench, dist/windows-i686 for users,
# dist/sdk for module developers: see docs/writing-a-module.md), then run the demo
# (scripts/demo.sh: modhost render over generated inputs, into demo/out/).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
for preset in linux-i686 windows-i686; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  cmake --install "build/$preset" >/dev/null
done
echo "built: $(ls dist/*/* 2>/dev/null | tr '\n' ' ')"
bash scripts/demo.sh
