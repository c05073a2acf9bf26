#!/usr/bin/env bash
# Runs the long-path tests of the Windows build under Wine with Wine's file-call trace and fails
# when any path of 260 UTF-16 units or more reached a Win32 file function without "\\?\".
# The tests build a tree with paths over 1,000 characters below a short root and list, measure,
# copy, move and remove it. Usage: check-long-paths.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:?usage: check-long-paths.sh BUILD_DIR}
trace=$(mktemp "${TMPDIR:-/tmp}/vx-long-paths.XXXXXX")
trap 'rm -f "$trace"' EXIT
rc=0
VX_WINEDEBUG=trace+file VX_WINE_TIMEOUT=${VX_WINE_TIMEOUT:-300} \
    "$here/wine-run.sh" "$build/bin/vx_tests.exe" --gtest_filter='WindowsLongPaths.*' \
    >/dev/null 2>"$trace" || rc=$?
if [[ $rc != 0 ]]; then
    grep -v ':trace:' "$trace" | tail -20 >&2 || true
    echo "long-path tests failed under the trace (exit $rc)" >&2
    exit "$rc"
fi
perl "$here/scan-long-paths.pl" "$trace"
