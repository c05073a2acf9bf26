#!/usr/bin/env bash
# Runs Windows console programs headless under Wine (Debian's wine64; no X server needed).
#
#   wine-run.sh EXE [ARGS...]      run one .exe; exits with its exit code
#   wine-run.sh --session CMD...   run a Linux command (e.g. ctest) with ONE Wine prefix and
#                                  wineserver shared by every wine-run.sh call inside it
#   wine-run.sh --init             only install Wine and prepare the prefix (VX_WINEPREFIX)
#
# This is the CMAKE_CROSSCOMPILING_EMULATOR of cmake/toolchains/x86_64-w64-mingw32.cmake, so
# ctest calls it for every test. Outside a session every call makes, and deletes, its own prefix
# (several seconds each); inside a session the prefix exists and a call costs a fraction of one.
# A GoogleTest run that passed and then failed only in Wine's loader at exit is run once more;
# its second run decides (see run_program).
#
# Env: VX_WINEPREFIX    keep and reuse this prefix instead of a fresh temporary one
#      VX_WINEPATH      more Linux folders to search for DLLs, ':'-separated
#      VX_WINE_RUNTIME  1 (default): the MinGW runtime DLL folders are on the DLL search path;
#                       0: they are not, to check that the binaries carry their own copies
#      VX_WINE_TIMEOUT  seconds before a program is killed (default 1800; 0 = never)
#      TMPDIR           where temporary prefixes go (default /tmp)
set -euo pipefail
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# The loader and server binaries of Debian's wine64 package; other layouts through PATH.
find_wine() {
    WINE=""
    WINESERVER_BIN=""
    local cand
    for cand in /usr/lib/wine/wine64 "$(command -v wine64 || true)" "$(command -v wine || true)"; do
        if [[ -n $cand && -x $cand ]]; then
            WINE=$cand
            break
        fi
    done
    for cand in /usr/lib/wine/wineserver64 "$(command -v wineserver || true)"; do
        if [[ -n $cand && -x $cand ]]; then
            WINESERVER_BIN=$cand
            break
        fi
    done
}

ensure_wine() {
    find_wine
    if [[ -z $WINE || -z $WINESERVER_BIN ]]; then
        vx_ensure_packages wine64
        find_wine
        [[ -n $WINE && -n $WINESERVER_BIN ]] || vx_die "no Wine loader after installing wine64"
    fi
    export WINESERVER=$WINESERVER_BIN WINELOADER=$WINE
}

# Quiet and without any dialog: no Mono/Gecko install prompts, no crash dialog.
setup_env() {
    export WINEDEBUG=${VX_WINEDEBUG:--all}
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
    export WINEARCH=win64
    unset DISPLAY WAYLAND_DISPLAY
    local dirs=() dir
    if [[ -n ${VX_WINEPATH:-} ]]; then
        IFS=: read -r -a dirs <<<"$VX_WINEPATH"
    fi
    if [[ ${VX_WINE_RUNTIME:-1} == 1 ]]; then
        local compiler=x86_64-w64-mingw32-g++-posix dll
        if command -v "$compiler" >/dev/null; then
            for dll in libstdc++-6.dll libwinpthread-1.dll; do
                dll=$("$compiler" -print-file-name="$dll")
                [[ $dll == /* ]] && dirs+=("$(dirname "$dll")")
            done
        fi
    fi
    local winepath=""
    for dir in "${dirs[@]}"; do
        [[ -n $dir ]] || continue
        dir=$(cd "$dir" 2>/dev/null && pwd) || continue
        # Wine maps drive Z: to the Linux root.
        winepath+="${winepath:+;}Z:${dir//\//\\}"
    done
    export WINEPATH="$winepath${WINEPATH:+;$WINEPATH}"
}

# Runs a command without our lock files (fds 8, 9): Wine's background processes would inherit
# them and hold the locks until the wineserver ends.
wine_cmd() { "$@" 8>&- 9>&-; }

# Makes $WINEPREFIX a ready prefix (once; other callers wait on the lock meanwhile).
init_prefix() {
    mkdir -p "$WINEPREFIX"
    exec 8>"$WINEPREFIX/.vx-init.lock"
    flock -x 8
    if [[ ! -f $WINEPREFIX/.vx-ready ]]; then
        local t0
        t0=$(vx_now)
        start_server
        wine_cmd "$WINE" wineboot.exe --init >"$WINEPREFIX/.vx-init.log" 2>&1 </dev/null ||
            { cat "$WINEPREFIX/.vx-init.log" >&2; vx_die "wineboot --init failed in $WINEPREFIX"; }
        # An unhandled exception prints winedbg's backtrace to stderr and ends the program; make
        # sure that no crash dialog waits for a click even when a display is there.
        wine_cmd "$WINE" reg.exe add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog \
            /t REG_DWORD /d 0 /f >>"$WINEPREFIX/.vx-init.log" 2>&1 </dev/null ||
            { cat "$WINEPREFIX/.vx-init.log" >&2; vx_die "reg add failed in $WINEPREFIX"; }
        touch "$WINEPREFIX/.vx-ready"
        vx_log "Wine prefix $WINEPREFIX initialised in $(vx_elapsed "$t0") s"
    fi
    exec 8>&-
}

# Starts the prefix's wineserver detached from our output, so nothing that Wine leaves running
# holds a pipe of the caller (ctest, $(...)) open.
start_server() {
    wine_cmd "$WINESERVER" -p </dev/null >/dev/null 2>&1 || true
}

# Opens the prefix: shared lock (fd 9) for as long as we use it.
USE_LOCK=0
TEMP_PREFIX=""
open_prefix() {
    if [[ -n ${VX_WINEPREFIX:-} ]]; then
        WINEPREFIX=$(mkdir -p "$VX_WINEPREFIX" && cd "$VX_WINEPREFIX" && pwd)
        TEMP_PREFIX=""
    else
        WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/vx-wine.XXXXXX")
        TEMP_PREFIX=$WINEPREFIX
    fi
    export WINEPREFIX
    exec 9>"$WINEPREFIX/.vx-use.lock"
    flock -s 9
    USE_LOCK=1
    init_prefix
    [[ $mode == init ]] || { start_server; start_services; }
}

# Starts Wine's services (services.exe, winedevice, ...) with their output detached. Otherwise
# the first program of a reused prefix starts them, they inherit its standard error, and
# whoever reads that (ctest, $(...)) waits for them until the wineserver ends: a session hangs.
start_services() {
    wine_cmd "$WINE" wineboot.exe </dev/null >/dev/null 2>&1 || true
}

# Stops the wineserver (and every Wine process of the prefix) unless another caller still uses
# the prefix, and deletes a temporary prefix. Runs from the EXIT trap.
# shellcheck disable=SC2317
close_prefix() {
    if [[ $USE_LOCK == 1 ]] && flock -n -x 9; then
        wine_cmd "$WINESERVER" -k >/dev/null 2>&1 || true
        wine_cmd "$WINESERVER" -w >/dev/null 2>&1 || true
    fi
    if [[ -n $TEMP_PREFIX ]]; then
        rm -rf "$TEMP_PREFIX"
    fi
}

run_exe() {
    local exe=$1
    shift
    [[ -f $exe ]] || {
        vx_log "no such program: $exe"
        return 127
    }
    local timeout=${VX_WINE_TIMEOUT:-1800} rc=0
    if [[ $timeout != 0 ]]; then
        wine_cmd timeout --kill-after=10 "$timeout" "$WINE" "$exe" "$@" || rc=$?
        [[ $rc == 124 || $rc == 137 ]] && vx_log "killed after ${timeout} s: $exe"
    else
        wine_cmd "$WINE" "$exe" "$@" || rc=$?
    fi
    return "$rc"
}

# True when a GoogleTest program's run passed and only then failed in Wine's loader: the
# program's summary says PASSED, no test says FAILED, and the loader's own assertion
# ("Inconsistency detected by ld.so", in _dl_fini at exit) was printed. Wine 8 does this now
# and then after a test has passed; it says nothing about the test.
loader_crash_after_pass() { # stdout-file stderr-file
    grep -Eq '^\[ +PASSED +\] ' "$1" && ! grep -Eq '^\[ +FAILED +\] ' "$1" &&
        grep -q 'Inconsistency detected by ld\.so' "$1" "$2"
}

# True when a GoogleTest program failed before it ran any test: nothing of GoogleTest's own
# output was printed (Wine now and then fails to start a process at all under load). A program
# that really fails at start does so again on the second run.
never_started() { # stdout-file
    ! grep -Eq '^\[=+\] |^Running main\(\)' "$1"
}

# Runs a program. A GoogleTest run (ctest's call for one test: --gtest_ options) whose output
# shows that it passed before the loader crashed at exit, or that it never started, is run once
# more, and that second run's exit code is the result; every other failure is the result at
# once.
run_program() {
    local arg is_test=0
    for arg in "${@:2}"; do
        [[ $arg == --gtest_* ]] && is_test=1
    done
    if [[ $is_test == 0 ]]; then
        run_exe "$@"
        return
    fi
    local out err rc=0
    out=$(mktemp "${TMPDIR:-/tmp}/vx-wine-out.XXXXXX")
    err=$(mktemp "${TMPDIR:-/tmp}/vx-wine-err.XXXXXX")
    run_exe "$@" >"$out" 2>"$err" || rc=$?
    cat "$out"
    cat "$err" >&2
    if [[ $rc != 0 ]] && loader_crash_after_pass "$out" "$err"; then
        vx_log "$(basename "$1") passed, then Wine's loader failed at exit (status $rc): running it once more"
        rc=0
        run_exe "$@" || rc=$?
    elif [[ $rc != 0 ]] && never_started "$out"; then
        vx_log "$(basename "$1") ended (status $rc) before it ran a test: running it once more"
        rc=0
        run_exe "$@" || rc=$?
    fi
    rm -f "$out" "$err"
    return "$rc"
}

[[ $# -gt 0 ]] || vx_die "usage: wine-run.sh EXE [ARGS...] | --session CMD... | --init"

ensure_wine
setup_env

# Inside a session: the prefix and its server are there already.
if [[ -n ${VX_WINE_SESSION:-} && ${WINEPREFIX:-} == "$VX_WINE_SESSION" && $1 != --session ]]; then
    [[ $1 == --init ]] && exit 0
    rc=0
    run_program "$@" || rc=$?
    exit "$rc"
fi

mode=run
case $1 in
--session)
    mode=session
    shift
    [[ $# -gt 0 ]] || vx_die "--session needs a command"
    ;;
--init)
    mode=init
    [[ -n ${VX_WINEPREFIX:-} ]] || vx_die "--init prepares VX_WINEPREFIX; set it"
    ;;
*)
    if [[ ! -f $1 ]]; then
        vx_log "no such program: $1"
        exit 127
    fi
    ;;
esac

trap close_prefix EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
open_prefix
rc=0
case $mode in
run) run_program "$@" || rc=$? ;;
session)
    export VX_WINE_SESSION=$WINEPREFIX
    "$@" || rc=$?
    ;;
init) ;;
esac
exit "$rc"
