#!/usr/bin/env bash
# Set-up, a Release build, installation into a prefix (~/.local by default)
# with the settings and data folders the program checks for, then the program.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=${PREFIX:-$HOME/.local}

bash scripts/setup.sh
build=${QP_BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQP_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build "$build"
cmake --install "$build" >/dev/null
[ -x scripts/install-data.sh ] && bash scripts/install-data.sh "$prefix"

if [ -x "$prefix/bin/quiltorpro" ]; then
  exec "$prefix/bin/quiltorpro" "$@"
fi
echo "run: the libraries are built and installed into $prefix; the program itself is not built yet."
