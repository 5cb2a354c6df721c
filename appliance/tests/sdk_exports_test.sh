#!/usr/bin/env bash
# sdk_exports_test.sh - the installed SDK offers the platform's contract and nothing else: the
# symbols its libraries export are those of sdk_exports.txt beside this file, and its headers
# are the contract headers listed there.
#
#   sdk_exports_test.sh SDK
set -euo pipefail
sdk=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
expected=$(grep -v '^#' "$here/sdk_exports.txt")
exported=$(for lib in "$sdk"/lib/lib*.so.1; do
               nm -D --defined-only "$lib" | c++filt | sed -n 's/^[0-9a-f]* [TVDBWR] //p'
           done | sed 's/@@.*//' | sort -u)
headers=$(cd "$sdk/include" && find . -type f | sed 's|^\./|header |' | sort)
actual=$(printf '%s\n%s\n' "$exported" "$headers" | sort)
if [ "$actual" != "$(sort <<<"$expected")" ]; then
    echo "the SDK offers other than its contract (< expected, > installed):"
    diff <(sort <<<"$expected") <(printf '%s\n' "$actual") || true
    exit 1
fi
echo "the SDK exports $(wc -l <<<"$exported") symbols and installs $(wc -l <<<"$headers") headers, its contract alone"
