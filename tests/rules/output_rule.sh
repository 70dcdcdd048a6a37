#!/usr/bin/env bash
# Only the terminal's owners (cli, tui and its termui framework) write to the terminal. The layers
# below tell what happens as events; the one exception is the star library's stop on a
# programming error. Prints every offending line and fails when there is one.
set -euo pipefail
src="${1:?usage: output_rule.sh SRC_DIR}"
pattern='\bprintf\s*\(|\bfprintf\s*\(|\bvprintf\s*\(|\bputs\s*\(|\bfputs\s*\(|\bputchar\s*\(|std::cout|std::cerr|std::clog|fflush\s*\(\s*stdout|fwrite\s*\([^)]*std(out|err)|\bperror\s*\('
found=$(grep -rnE "$pattern" "$src" --include='*.cpp' --include='*.h' \
    | grep -vE "^$src/(cli|tui|termui)/" \
    | grep -v 'kernelSize must be a positive odd number' || true)
if [[ -n "$found" ]]; then
    echo "These lines below cli and tui write to the terminal; tell it with an event instead:"
    echo "$found"
    exit 1
fi
