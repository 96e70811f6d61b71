#!/usr/bin/env bash
# Lists the C++ files (tracked by git) that clang-format would change: each
# file is formatted with the .clang-format nearest to it (the top one for the
# application, platform/docserver/.clang-format for the document server) and
# compared with itself. Changes nothing. Exits 1 when a file would change,
# 0 when none would. With --count, also the number of lines per file.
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

changed=0
while IFS= read -r -d '' file; do
  if ! "$formatter" --style=file "$file" | cmp -s - "$file"; then
    changed=$((changed + 1))
    if [ "$count" = 1 ]; then
      lines=$("$formatter" --style=file "$file" | diff "$file" - | grep -c '^<' || true)
      echo "$file $lines"
    else
      echo "$file"
    fi
  fi
done < <(git ls-files -z -- "${@:-.}" | grep -zE '\.(cpp|h)$')

if [ "$changed" -gt 0 ]; then
  echo "check-format: $changed file(s) would change" >&2
  exit 1
fi
