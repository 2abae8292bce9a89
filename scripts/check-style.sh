#!/usr/bin/env bash
# The layout check (clang-format) over every source and the lint (clang-tidy) over the
# product's sources, with the compile commands of the build in $1 (default build).
# Usage: scripts/check-style.sh [build dir]; scripts/check-style.sh --fix reformats instead.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
product=(platform records sysop doorio exchange member commands session gateway link tools web)

# Files left out of the layout check, one a line (see the file for why).
sources=$(find "${product[@]}" tests bench main.cpp -name '*.cpp' -o -name '*.h' -o -name '*.c' |
          grep -vxF -f <(grep -v '^#' scripts/format-exclude.txt | sed '/^$/d') | sort)
if [ "${1:-}" = "--fix" ]; then
  echo "$sources" | xargs clang-format -i
  exit 0
fi
build=${1:-build}
[ -f "$build/compile_commands.json" ] || { echo "check-style.sh: no $build/compile_commands.json" >&2; exit 2; }

echo "clang-format: $(echo "$sources" | wc -l) files"
echo "$sources" | xargs -P"$jobs" -n8 clang-format --dry-run --Werror

lint=$(find "${product[@]}" main.cpp -name '*.cpp' | sort)
echo "clang-tidy: $(echo "$lint" | wc -l) files"
# clang-tidy counts on stderr the warnings it did not show (system headers); drop that.
echo "$lint" | xargs -P"$jobs" -n1 clang-tidy -p "$build" --quiet \
  2> >(grep -v 'warnings\? generated\.$' >&2)
echo "style: clean"
