#!/usr/bin/env bash
# Installs the built kit into a temporary prefix and builds examples/ against the installed package,
# as a project of someone else's would.
set -euo pipefail
build_dir="$1"
source_dir="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cmake --install "$build_dir" --prefix "$work/prefix" > "$work/install.log"
# Every installed header must compile on its own against the installed package: none may reach for
# the sandbox, test frameworks or anything else that is not installed.
headers="$(cd "$work/prefix/include" && find . -name '*.hpp' | sed 's|^\./||' | sort)"
if [ -z "$headers" ]; then echo "no headers were installed"; exit 1; fi
# Test frameworks sit in /usr/include here, so a header that includes one would still compile.
if grep -lE '#include [<"](gtest/|gmock/|httplib\.h|sandbox/|testing/)' -r "$work/prefix/include"; then
  echo "the headers above include test support"; exit 1
fi
mkdir -p "$work/headers"
: > "$work/headers/all_headers.cpp"
for h in $headers; do echo "#include \"$h\"" >> "$work/headers/all_headers.cpp"; done
echo "int main() { return 0; }" >> "$work/headers/all_headers.cpp"
cat > "$work/headers/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(VantryAPIKitHeaders LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
find_package(VantryAPIKit CONFIG REQUIRED)
add_executable(all_headers all_headers.cpp)
target_link_libraries(all_headers PRIVATE vantry::apikit)
CMAKE
cmake -S "$work/headers" -B "$work/headers/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_BUILD_TYPE=Debug > "$work/headers-configure.log" || { cat "$work/headers-configure.log"; exit 1; }
cmake --build "$work/headers/build" || { echo "an installed header does not compile against the installed package"; exit 1; }
echo "$(echo "$headers" | wc -l) installed headers compile against the installed package"
cmake -S "$source_dir/examples" -B "$work/examples" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_BUILD_TYPE=Debug > "$work/configure.log" || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/examples" -j2 || exit 1
for program in "$work"/examples/example_*; do
  [ -x "$program" ] || continue
  "$program" --help > /dev/null
done
echo "examples built against the installed package"
