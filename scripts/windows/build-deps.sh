#!/usr/bin/env bash
# Builds the Windows (x86_64-w64-mingw32) dependencies into a cache prefix:
#   - Boost 1.81: all headers + static Boost.Filesystem, from Debian's source package boost1.81
#   - GoogleTest 1.12 (gtest, gmock, static) from Debian's /usr/src/googletest
# Installs the Debian packages it needs first. A second run with the same inputs is a no-op.
#
# Usage: scripts/windows/build-deps.sh [--force]
# Env:   VX_MINGW_DEPS  cache folder (default <repo>/.cache/mingw-deps); prefix is $VX_MINGW_DEPS/prefix
#        VX_JOBS        parallel compile jobs (default: nproc)
set -euo pipefail
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

force=0
for arg in "$@"; do
    case $arg in
    --force) force=1 ;;
    -h | --help)
        sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'
        exit 0
        ;;
    *) vx_die "unknown argument '$arg'" ;;
    esac
done

DEPS=${VX_MINGW_DEPS:-$VX_REPO/.cache/mingw-deps}
mkdir -p "$DEPS"
DEPS=$(cd "$DEPS" && pwd)
PREFIX=$DEPS/prefix
SRC=$DEPS/src
BUILD=$DEPS/build
LOGS=$DEPS/logs
BOOST_SRC=$SRC/boost1.81
JOBS=${VX_JOBS:-$(nproc)}
TOOLCHAIN=$VX_REPO/cmake/toolchains/x86_64-w64-mingw32.cmake
STAMP=$PREFIX/.vx-deps-stamp
PACKAGES=(g++-mingw-w64-x86-64-posix cmake ninja-build dpkg-dev googletest xz-utils)

t_total=$(vx_now)

vx_ensure_packages "${PACKAGES[@]}"

boost_source_version() {
    if [[ -f $BOOST_SRC/.vx-unpacked ]]; then
        sed -n '1s/^[^(]*(\([^)]*\)).*/\1/p' "$BOOST_SRC/debian/changelog"
    else
        echo none
    fi
}

# Everything the prefix depends on; the stamp holds it.
stamp_key() {
    echo "mingw-g++ $(vx_pkg_version g++-mingw-w64-x86-64-posix)"
    echo "googletest $(vx_pkg_version googletest)"
    echo "boost-source $(boost_source_version)"
    echo "inputs $(cat "$0" "$VX_WIN_SCRIPTS/common.sh" "$TOOLCHAIN" \
        "$VX_WIN_SCRIPTS"/boost-filesystem/* | sha256sum | cut -d' ' -f1)"
}

if [[ $force == 0 && -f $STAMP && "$(stamp_key)" == "$(cat "$STAMP")" ]]; then
    vx_log "up to date: $PREFIX ($(vx_elapsed "$t_total") s)"
    exit 0
fi

# run LOG CMD...: runs a step with its output in a log file, shown when it fails.
run() {
    local log=$LOGS/$1.log
    shift
    if ! "$@" >>"$log" 2>&1; then
        tail -n 60 "$log" >&2
        vx_die "failed: $* (log: $log)"
    fi
}

# Adds a deb-src entry for every Debian archive the machine uses, in a file of our own.
# shellcheck disable=SC2016 # $(...) in the --format strings is apt's syntax, not the shell's
ensure_deb_src() {
    if apt-cache showsrc boost1.81 2>/dev/null | grep -q '^Package: boost1.81$'; then
        return 0
    fi
    local list=/etc/apt/sources.list.d/vx-debian-src.sources targets
    targets=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' \
        'Created-By: Packages' 'Origin: Debian' | sort -u)
    if [[ -z $targets ]]; then
        vx_apt_update
        targets=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' \
            'Created-By: Packages' 'Origin: Debian' | sort -u)
    fi
    [[ -n $targets ]] || vx_die "no Debian archive in the apt sources"
    local signed_by=""
    [[ -f /usr/share/keyrings/debian-archive-keyring.gpg ]] &&
        signed_by="Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"
    vx_log "adding source entries: $list"
    awk -v signed="$signed_by" '
        { if (!($1 in suites)) { order[++n] = $1 }
          if (index(" " suites[$1] " ", " " $2 " ") == 0) suites[$1] = suites[$1] " " $2
          if (index(" " comps[$1] " ", " " $3 " ") == 0) comps[$1] = comps[$1] " " $3 }
        END { print "# deb-src entries for the Debian archives this machine uses, to fetch boost1.81 (scripts/windows/build-deps.sh)."
              for (i = 1; i <= n; i++) {
                  u = order[i]; if (i > 1) print ""
                  print "Types: deb-src"; print "URIs: " u
                  print "Suites:" suites[u]; print "Components:" comps[u]
                  if (signed != "") print signed } }' <<<"$targets" >"$list"
    VX_APT_UPDATED=0
    vx_apt_update
    apt-cache showsrc boost1.81 2>/dev/null | grep -q '^Package: boost1.81$' ||
        vx_die "apt still knows no source package boost1.81 (see $list)"
}

fetch_boost_source() {
    [[ -f $BOOST_SRC/.vx-unpacked ]] && return 0
    local t0 tmp dir
    t0=$(vx_now)
    ensure_deb_src
    mkdir -p "$SRC"
    rm -rf "$BOOST_SRC" "$SRC"/fetch.*
    tmp=$(mktemp -d "$SRC/fetch.XXXXXX")
    vx_log "apt-get source boost1.81 (into $SRC)"
    # The files are written as root into our own folder, so apt's sandbox user is not needed.
    (cd "$tmp" && run boost-source apt-get source -q -o APT::Sandbox::User=root boost1.81)
    dir=$(find "$tmp" -mindepth 1 -maxdepth 1 -type d -name 'boost1.81-*' | head -n 1)
    [[ -n $dir && -f $dir/libs/filesystem/src/path.cpp ]] || vx_die "apt-get source left no Boost tree"
    mv "$dir" "$BOOST_SRC"
    rm -rf "$tmp"
    touch "$BOOST_SRC/.vx-unpacked"
    vx_log "boost source $(boost_source_version) unpacked in $(vx_elapsed "$t0") s"
}

build_boost() {
    local t0
    t0=$(vx_now)
    fetch_boost_source
    local b=$BUILD/boost-filesystem
    vx_log "building Boost.Filesystem"
    run boost cmake -G Ninja -S "$VX_WIN_SCRIPTS/boost-filesystem" -B "$b" \
        -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DVX_MINGW_DEPS_PREFIX="$PREFIX" -DVX_MINGW_BUILDING_DEPS=ON \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBOOST_SOURCE_DIR="$BOOST_SRC"
    run boost cmake --build "$b" --parallel "$JOBS"
    run boost cmake --install "$b"
    vx_log "Boost done in $(vx_elapsed "$t0") s"
}

build_googletest() {
    local t0
    t0=$(vx_now)
    local b=$BUILD/googletest
    vx_log "building GoogleTest"
    run googletest cmake -G Ninja -S /usr/src/googletest -B "$b" \
        -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DVX_MINGW_DEPS_PREFIX="$PREFIX" -DVX_MINGW_BUILDING_DEPS=ON \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_CXX_STANDARD=17 \
        -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -DBUILD_SHARED_LIBS=OFF
    run googletest cmake --build "$b" --parallel "$JOBS"
    run googletest cmake --install "$b"
    vx_log "GoogleTest done in $(vx_elapsed "$t0") s"
}

vx_log "building into $PREFIX with $JOBS jobs"
rm -rf "$PREFIX" "$BUILD" "$LOGS"
mkdir -p "$PREFIX" "$BUILD" "$LOGS"

# The two builds are independent: GoogleTest compiles while the Boost source is fetched.
build_googletest &
gtest_pid=$!
boost_rc=0
(build_boost) || boost_rc=$?
gtest_rc=0
wait "$gtest_pid" || gtest_rc=$?
[[ $boost_rc == 0 && $gtest_rc == 0 ]] || vx_die "dependency build failed (logs: $LOGS)"

stamp_key >"$STAMP"
vx_log "done: $PREFIX in $(vx_elapsed "$t_total") s"
