#!/usr/bin/env bash
# The learner's loop, timed with hyperfine in one run: the compiler-only line against the test
# command's build and test after `touch main.cpp`, after the by-reference edit, and fresh, in a
# copy of the repository. Prints each mean and its ratio to the compiler-only line.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ ${1-} == -h || ${1-} == --help ]]; then
    sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"
    exit 0
fi
command -v hyperfine >/dev/null || { echo "loop.sh: hyperfine is needed" >&2; exit 1; }

copy=
trap 'rm -rf "$copy"' EXIT
copy=$(mktemp -d)
git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$copy"
cd "$copy"
sed 's/void addToMe(Number other)/void addToMe(Number\& other)/' main.cpp >by-reference.cpp
cp main.cpp by-value.cpp
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null

build_and_test='cmake --build --preset default >/dev/null && ctest --preset default >/dev/null'
# The edited test command fails, as it should: hyperfine is told to take that (-i).
hyperfine --style basic --export-json loop.json --warmup 1 --runs "${RUNS:-5}" -i \
    -n compiler-only --prepare 'cp by-value.cpp main.cpp' \
    'c++ main.cpp -o pass-by-value && ./pass-by-value' \
    -n after-touch --prepare 'cp by-value.cpp main.cpp' "$build_and_test" \
    -n after-reference-edit --prepare 'cp by-reference.cpp main.cpp' "$build_and_test" \
    -n fresh --prepare 'cp by-value.cpp main.cpp && rm -rf build/default' \
    "cmake --preset default >/dev/null && $build_and_test"

python3 bench/ratios.py loop.json
