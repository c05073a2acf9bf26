#!/usr/bin/env bash
# Runs the long-path tests of the Windows build, and vxfs on a deep tree, under Wine with Wine's
# file-call trace, and fails when any path of 260 UTF-16 units or more reached a Win32 file
# function without "\\?\". The tests build a tree with paths over 1,000 characters below a
# short root and list, measure, copy, move and remove it, and copy and move onto destinations
# of every length from 225 to 250 characters (whose hidden temporaries are longer still); vxfs
# lists (ls -r), measures (du), copies (cp -r), moves (mv) and removes (rm -r) another one.
# Usage: check-long-paths.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:?usage: check-long-paths.sh BUILD_DIR}" && pwd)
trace=$(mktemp "${TMPDIR:-/tmp}/vx-long-paths.XXXXXX")
trap 'rm -f "$trace" "$trace.tool"' EXIT

# Inside one Wine session: the tests, then vxfs on a tree made on the Linux side of drive C:.
session() {
    local run=$here/wine-run.sh bin=$build/bin rc=0
    local tests
    for tests in vx_tests vx_internal_tests; do
        "$run" "$bin/$tests.exe" --gtest_filter='WindowsLongPaths.*' >/dev/null || rc=$?
        [[ $rc == 0 ]] ||
            { echo "$tests: long-path tests failed under the trace (exit $rc)" >&2; return "$rc"; }
    done
    [[ -x $bin/vxfs.exe || -f $bin/vxfs.exe ]] || return 0
    local root=$WINEPREFIX/drive_c/vxlp deep="" level
    rm -rf "$root"
    for level in $(seq 0 21); do deep+="/level-$level-$(printf 'x%.0s' $(seq 40))"; done
    mkdir -p "$root/t$deep"
    printf 'data' >"$root/t$deep/f.txt"
    printf 'near' >"$root/t/near.txt"
    local win='C:\vxlp'
    for command in "ls -r $win\\t" "du $win\\t" "cp -r $win\\t $win\\t2" "mv $win\\t2 $win\\t3" \
        "rm -r $win\\t3" "rm -r $win\\t"; do
        # shellcheck disable=SC2086 # the command's words
        "$run" "$bin/vxfs.exe" $command >/dev/null ||
            { echo "vxfs $command failed under the trace" >&2; return 1; }
    done
    [[ ! -e $root/t && ! -e $root/t3 ]] || { echo "vxfs rm -r left the trees behind" >&2; return 1; }
    rm -rf "$root"
}
export -f session
export here build
VX_WINEDEBUG=trace+file VX_WINE_TIMEOUT=${VX_WINE_TIMEOUT:-300} \
    "$here/wine-run.sh" --session bash -c session 2>"$trace" || {
    rc=$?
    grep -v ':trace:' "$trace" | tail -20 >&2 || true
    exit "$rc"
}
perl "$here/scan-long-paths.pl" "$trace"
