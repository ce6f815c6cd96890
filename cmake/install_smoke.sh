#!/usr/bin/env bash
# Installs the built kit into a temporary prefix and builds examples/ against the installed package,
# as a project of someone else's would.
set -euo pipefail
build_dir="$1"
source_dir="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cmake --install "$build_dir" --prefix "$work/prefix" > "$work/install.log"
cmake -S "$source_dir/examples" -B "$work/examples" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_BUILD_TYPE=Debug > "$work/configure.log" || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/examples" -j2 || exit 1
for program in "$work"/examples/example_*; do
  [ -x "$program" ] || continue
  "$program" --help > /dev/null
done
echo "examples built against the installed package"
