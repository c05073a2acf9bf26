# Shared helpers of the scripts in scripts/windows (sourced, not run).
# shellcheck shell=bash

VX_WIN_SCRIPTS=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck disable=SC2034 # used by the scripts that source this file
VX_REPO=$(cd "$VX_WIN_SCRIPTS/../.." && pwd)

vx_log() { printf '[%s] %s\n' "$(basename "$0")" "$*" >&2; }
vx_die() {
    vx_log "error: $*"
    exit 1
}

# Seconds since the epoch with a fraction, for the timing lines.
vx_now() { date +%s.%N; }
vx_elapsed() { awk -v a="$1" -v b="$(vx_now)" 'BEGIN { printf "%.1f", b - a }'; }

VX_APT_UPDATED=0
vx_apt_update() {
    if [[ $VX_APT_UPDATED == 0 ]]; then
        vx_log "apt-get update"
        apt-get update -qq >&2 || vx_die "apt-get update failed"
        VX_APT_UPDATED=1
    fi
}

# vx_ensure_packages PKG...: installs the Debian packages that are not installed yet.
# A no-op (a single dpkg-query) when everything is there.
vx_ensure_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        if [[ $(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null) != installed ]]; then
            missing+=("$pkg")
        fi
    done
    [[ ${#missing[@]} == 0 ]] && return 0
    [[ $(id -u) == 0 ]] || vx_die "missing packages (${missing[*]}) and not root to install them"
    vx_apt_update
    vx_log "apt-get install ${missing[*]}"
    local log
    log=$(mktemp "${TMPDIR:-/tmp}/vx-apt.XXXXXX")
    if ! DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        "${missing[@]}" >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        rm -f "$log"
        vx_die "apt-get install ${missing[*]} failed"
    fi
    rm -f "$log"
}

# Version of an installed package, or "none".
vx_pkg_version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo none; }
