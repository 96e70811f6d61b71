#!/usr/bin/env bash
# Lists the C++ files (tracked by git) that clang-format would change: each
# file is formatted with the .clang-format nearest to it (the top one for the
# application, platform/docserver/.clang-format for the document server) and
# compared with itself. Changes nothing. Exits 1 when a file would change,
# 0 when none would. With --count, also the number of lines per file.
# The files are checked on every core; CI runs this before the build.
#   scripts/check-format.sh [--count] [path...]   (default: the whole tree)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
count=0
if [ "${1:-}" = "--count" ]; then
  count=1
  shift
fi
formatter=${CLANG_FORMAT:-clang-format}
if ! command -v "$formatter" >/dev/null; then
  echo "check-format: $formatter is not installed (scripts/install-deps.sh installs it)" >&2
  exit 2
fi

# One line per file that would change: its path, and with --count the
# number of its lines that would.
check_one() {
  if ! "$formatter" --style=file "$2" | cmp -s - "$2"; then
    if [ "$1" = 1 ]; then
      echo "$2 $("$formatter" --style=file "$2" | diff "$2" - | grep -c '^<' || true)"
    else
      echo "$2"
    fi
  fi
}
export -f check_one
export formatter

listing=$(git ls-files -z -- "${@:-.}" | grep -zE '\.(cpp|h)$' \
  | xargs -0 -r -n 16 -P "$(nproc)" bash -c 'for f in "${@:2}"; do check_one "$1" "$f"; done' _ "$count")

if [ -n "$listing" ]; then
  printf '%s\n' "$listing" | sort
  echo "check-format: $(printf '%s\n' "$listing" | wc -l) file(s) would change" >&2
  exit 1
fi
