#!/bin/sh
# Fails when a C or C++ file of the tree differs from the .clang-format of
# its folder (the nearest one above it), and says how to fix it.
set -u
cd "$(dirname "$0")/.." || exit 1
bad=$(git ls-files --cached --others --exclude-standard -- \
        '*.c' '*.h' '*.cpp' '*.hpp' |
      while read -r f; do
          [ -f "$f" ] || continue
          clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || echo "$f"
      done)
if [ -n "$bad" ]; then
    echo "These files differ from their folder's .clang-format:"
    echo "$bad" | sed 's/^/  /'
    echo "Fix them with:"
    echo "  clang-format -i $(echo "$bad" | tr '\n' ' ')"
    exit 1
fi
echo "format: every file matches its folder's .clang-format"
