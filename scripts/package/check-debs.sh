#!/usr/bin/env bash
# Checks the .deb packages in FOLDER the way a user of them would: every dependency names a
# package Debian knows (or one of ours), and once the packages are unpacked into a throwaway
# root, the consumer project builds and runs against them with find_package and with
# pkg-config, and the packaged vxfs runs; each package has its copyright file, the manual page
# is compressed, and lintian finds nothing that is not overridden with a reason.
#
#   scripts/package/check-debs.sh FOLDER
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
folder=$(cd "$1" && pwd)
shopt -s nullglob
debs=("$folder"/*.deb)
[ ${#debs[@]} -eq 3 ] || { echo "expected 3 .deb packages in $folder, found ${#debs[@]}" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vx-deb-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
root=$work/root

ours=()
for deb in "${debs[@]}"; do
    ours+=("$(dpkg-deb -f "$deb" Package)")
done
for deb in "${debs[@]}"; do
    echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
    # "a (>= 1), b | c" -> one package name a line
    dpkg-deb -f "$deb" Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/[[:space:]]//g' | grep -v '^$' |
        while read -r name; do
            if printf '%s\n' "${ours[@]}" | grep -qx "$name"; then
                continue
            fi
            if ! dpkg-query -W "$name" >/dev/null 2>&1 && ! apt-cache show "$name" >/dev/null 2>&1; then
                echo "$(basename "$deb") depends on $name, which Debian does not know" >&2
                exit 1
            fi
        done
    dpkg-deb -x "$deb" "$root"
done

config=$(find "$root" -name TavrinVxFileSystemUtilityConfig.cmake | head -n 1)
[ -n "$config" ] || { echo "no CMake package in the packages" >&2; exit 1; }
libdir=$(dirname "$(dirname "$(dirname "$config")")")
[ -e "$root/usr/include/TavrinVx/VxFileSystem.h" ] || { echo "no headers in /usr/include/TavrinVx" >&2; exit 1; }

echo "== consumer with find_package"
cmake -S "$here/test/consumer" -B "$work/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$root/usr" >/dev/null
cmake --build "$work/cmake" >/dev/null
LD_LIBRARY_PATH="$libdir" "$work/cmake/consumer"
mkdir "$work/tmp"
TMPDIR="$work/tmp" LD_LIBRARY_PATH="$libdir" "$work/cmake/example" >/dev/null
[ -z "$(ls -A "$work/tmp")" ] || { echo "the example left $(ls "$work/tmp") behind" >&2; exit 1; }

echo "== consumer with pkg-config"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
version=$(pkg-config --modversion TavrinVxFileSystemUtility)
# shellcheck disable=SC2046 # the flags are words
c++ -std=c++17 "-DVX_EXPECTED_VERSION=\"$version\"" "$here/test/consumer/main.cpp" \
    -o "$work/consumer-pc" $(pkg-config --cflags --libs TavrinVxFileSystemUtility)
LD_LIBRARY_PATH="$libdir" "$work/consumer-pc"

echo "== packaged vxfs"
"$root/usr/bin/vxfs" --version
[ -e "$root/usr/share/man/man1/vxfs.1.gz" ] || { echo "no compressed manual page" >&2; exit 1; }
gzip -t "$root/usr/share/man/man1/vxfs.1.gz"
for deb in "${debs[@]}"; do
    package=$(dpkg-deb -f "$deb" Package)
    [ -e "$root/usr/share/doc/$package/copyright" ] ||
        { echo "$package has no /usr/share/doc/$package/copyright" >&2; exit 1; }
done

echo "== lintian"
# The tags that remain are overridden in the packages, each with its reason
# (scripts/package/lintian/); any other error, warning or informational tag fails.
status=0
lintian --fail-on error,warning,info --display-info "${debs[@]}" >"$work/lintian.log" 2>&1 || status=$?
grep -v "running with root privileges" "$work/lintian.log" || true
[ "$status" -eq 0 ] || { echo "lintian: the packages break Debian policy (above)" >&2; exit 1; }

echo "packages ok"
