#!/usr/bin/env bash
# Development entry point. Every command installs what it needs on a fresh Debian machine
# (as root with apt-get; otherwise it prints the exact apt-get line and stops).
#
#   ./dev.sh demo           build, then run `vxfs demo`
#   ./dev.sh test           build and run every test, then again under ASan + UBSan
#   ./dev.sh test-windows   cross-build for 64-bit Windows (MinGW-w64), run the tests under Wine,
#                           make and check the .zip
#   ./dev.sh tsan           build with clang and ThreadSanitizer, run the tree walk, copy and
#                           removal tests (built as on other POSIX systems: the readdir
#                           folder reader, no Linux-only calls)
#   ./dev.sh test-readdir   build the POSIX code as on other POSIX systems (the readdir folder
#                           reader, no Linux-only calls) and run the walk, listing, size, copy
#                           and removal tests
#   ./dev.sh build          build only (build/)
#   ./dev.sh bench          build and run the benchmarks and the comparisons with standard tools,
#                           and draw the comparisons as SVG charts (build-bench/charts/)
#   ./dev.sh package        build the .deb packages (build-package/packages/) and check them
#   ./dev.sh package-windows  cross-build for Windows and make the .zip (build-windows-package/)
#   ./dev.sh test-multi-config  the installed-package test with CMake's Ninja Multi-Config
#   ./dev.sh format         reformat the sources with clang-format
#   ./dev.sh format-check   fail when a source is not formatted
#   ./dev.sh fuzz [SECONDS] build the libFuzzer targets (clang) and run each for SECONDS (20)
#   ./dev.sh docs           build the HTML API reference (Doxygen) into build-docs/html

set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$here"
jobs=$(nproc 2>/dev/null || echo 2)

base_packages=(cmake ninja-build g++ libboost-filesystem1.81-dev googletest libgtest-dev libgmock-dev python3)
bench_packages=(libbenchmark-dev findutils coreutils python3 gdu fd-find hyperfine time python3-matplotlib)
# dpkg-shlibdeps (dpkg-dev) reads the packages' dependencies; pkgconf checks the .pc files;
# lintian checks the packages against Debian policy.
package_packages=(dpkg-dev pkgconf file lintian)
fuzz_packages=(clang libclang-rt-14-dev)
docs_packages=(doxygen)

ensure_packages() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages. Install them with:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

configure_and_build() { # build-dir [cmake options...]
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="${VX_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

# The build the packages are made from: Release, installed into /usr (so that GNUInstallDirs
# picks Debian's multiarch library folder), with a multi-configuration generator, and with the
# tests configured so that the installed-package test can run; only what is packaged is built.
# The compiler and linker flags are Debian's hardening flags (dpkg-buildflags), as a Debian
# package of the libraries would be built with.
package_build() {
    local cppflags cxxflags ldflags
    cppflags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS)
    # -fno-ident: no .comment section naming the compiler in the binaries.
    cxxflags="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS) -fno-ident"
    ldflags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)
    cmake -S . -B build-package -G "Ninja Multi-Config" -DCMAKE_INSTALL_PREFIX=/usr \
        -DCMAKE_CXX_FLAGS="$cppflags $cxxflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
        -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DVX_BUILD_TESTS=ON >/dev/null
    cmake --build build-package --config Release -j "$jobs" \
        --target TavrinVxCommon TavrinVxFileSystemUtility vxfs vxfs_man
}

windows_dependencies() {
    # The Windows dependencies are built once per machine into a lasting cache folder.
    if [ -z "${VX_MINGW_DEPS:-}" ]; then
        if mkdir -p /var/cache/vx-mingw-deps 2>/dev/null && [ -w /var/cache/vx-mingw-deps ]; then
            export VX_MINGW_DEPS=/var/cache/vx-mingw-deps
        else
            export VX_MINGW_DEPS="$here/.cache/mingw-deps"
        fi
    fi
    VX_MINGW_DEPS=$(mkdir -p "$VX_MINGW_DEPS" && cd "$VX_MINGW_DEPS" && pwd)
    echo "== Windows dependencies in $VX_MINGW_DEPS"
    scripts/windows/build-deps.sh
}

windows_configure_and_build() { # build-dir [cmake options...]
    local dir=$1
    shift
    configure_and_build "$dir" "$@" \
        -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchains/x86_64-w64-mingw32.cmake" \
        -DVX_MINGW_DEPS_PREFIX="$VX_MINGW_DEPS/prefix"
}

# Makes the Windows .zip from a Windows build folder, unpacks it and runs the vxfs.exe it holds
# under Wine, with nothing but the .zip's own DLLs.
windows_zip() { # build-dir
    local dir=$1 zip unpacked
    rm -rf "$dir/packages"
    (cd "$dir" && cpack -G ZIP)
    zip=$(cd "$dir/packages" && ls "$PWD"/*.zip)
    unpacked="$dir/packages/unpacked"
    mkdir -p "$unpacked"
    (cd "$unpacked" && cmake -E tar xf "$zip")
    local top
    top=$(ls -d "$unpacked"/*/)
    for needed in bin/TavrinVxCommon.dll bin/TavrinVxFileSystemUtility.dll bin/vxfs.exe \
        include/TavrinVx/VxFileSystem.h include/TavrinVx/VxFileSystemVersion.h \
        lib/cmake/TavrinVxFileSystemUtility/TavrinVxFileSystemUtilityConfig.cmake; do
        [ -e "$top/$needed" ] || { echo "the .zip lacks $needed" >&2; return 1; }
    done
    VX_WINE_RUNTIME=0 scripts/windows/wine-run.sh "$top/bin/vxfs.exe" --version
    echo "== $zip"
}

run_ctest() { # build-dir [ctest options...]
    local dir=$1
    shift
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
}

command=${1:-}
[ $# -gt 0 ] && shift
case "$command" in
build)
    ensure_packages "${base_packages[@]}"
    configure_and_build build
    ;;
demo)
    ensure_packages "${base_packages[@]}"
    configure_and_build build -DVX_BUILD_TESTS=OFF
    ./build/tools/vxfs/vxfs demo
    ;;
test)
    ensure_packages "${base_packages[@]}"
    echo "== build and test"
    configure_and_build build -DVX_BUILD_TESTS=ON
    run_ctest build
    echo "== build and test with AddressSanitizer and UndefinedBehaviorSanitizer"
    VX_BUILD_TYPE=Debug configure_and_build build-asan -DVX_BUILD_TESTS=ON \
        -DVX_SANITIZE=address,undefined
    ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_ctest build-asan
    ;;
tsan)
    # The walks, the tree copy and the removal use worker threads: their tests under
    # ThreadSanitizer (build-tsan/). This build is made as on POSIX systems other than Linux
    # (the readdir folder reader and the fallbacks of src/platform/HostCalls_posix.h), so that CI
    # builds and runs those too; the other builds use Linux's calls.
    ensure_packages "${base_packages[@]}" clang
    echo "== build the tree walk tests with clang and ThreadSanitizer"
    CC=clang CXX=clang++ configure_and_build build-tsan -DVX_BUILD_TESTS=ON -DVX_SANITIZE=thread \
        -DVX_FOLDER_READ_WITH_READDIR=ON -DVX_PORTABLE_POSIX=ON -DCMAKE_C_COMPILER=clang \
        -DCMAKE_CXX_COMPILER=clang++
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:die_after_fork=0 \
        run_ctest build-tsan -R "${VX_TSAN_TESTS:-TreeWalk|FolderSizes|SizeTree|Listing|SampleTree|DeepTrees|ParallelWalks|ParallelCopy|CopyFolderRecursively|TreeCopyResult|RemoveAll|TreeThreads|TreeProgress}" "$@"
    ;;
test-readdir)
    # The folder reader of systems without getdents64 and the fallbacks of the other Linux-only
    # calls (src/platform/HostCalls_posix.h), on this system (build-readdir/).
    ensure_packages "${base_packages[@]}"
    echo "== build and test the walks and the copy with the portable POSIX code"
    configure_and_build build-readdir -DVX_BUILD_TESTS=ON -DVX_FOLDER_READ_WITH_READDIR=ON \
        -DVX_PORTABLE_POSIX=ON
    # Left out: what only Linux's calls give (a killed copy leaves nothing: O_TMPFILE; an
    # overwrite keeps the extended attributes).
    run_ctest build-readdir -R "${VX_READDIR_TESTS:-TreeWalk|FolderSizes|SizeTree|Listing|SampleTree|DeepTrees|ParallelWalks|ParallelCopy|CopyFolderRecursively|TreeCopyResult|RemoveAll|TreeThreads|TreeProgress|TreeWalker|Remove|Copy}" \
        -E "${VX_READDIR_LEFT_OUT:-^KilledCopy\.LeavesNothingBehind$|^OverwriteKeeps\.OwnerGroupAttributesAndAcl$}" "$@"
    ;;
test-windows)
    windows_dependencies
    echo "== cross build for Windows (build-windows/)"
    windows_configure_and_build build-windows -DVX_BUILD_TESTS=ON
    echo "== Windows tests under Wine"
    # VX_WINE_RUNTIME=0: the programs must find the runtime DLLs copied next to them.
    VX_WINE_RUNTIME=0 scripts/windows/wine-run.sh --session \
        ctest --test-dir build-windows --output-on-failure -j "$jobs" "$@"
    echo "== no unprefixed long path reaches a Win32 file call (Wine's file trace)"
    VX_WINE_RUNTIME=0 scripts/windows/check-long-paths.sh build-windows
    echo "== Windows .zip"
    windows_zip build-windows
    ;;
bench)
    ensure_packages "${base_packages[@]}" "${bench_packages[@]}"
    # The benchmarks build their trees (close to 1 GB) below TMPDIR: one folder of this run,
    # removed however the run ends, interrupted too.
    bench_tmp=$(mktemp -d "${TMPDIR:-/tmp}/vxfs-bench.XXXXXX")
    trap 'rm -rf "$bench_tmp"' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM HUP
    export TMPDIR="$bench_tmp"
    VX_BUILD_TYPE=Release configure_and_build build-bench -DVX_BUILD_TESTS=OFF \
        -DVX_BUILD_BENCHMARKS=ON
    for benchmark in build-bench/bench/*_bench; do
        [ -x "$benchmark" ] && "$benchmark" "$@"
    done
    if [ -x bench/compare_tools.py ]; then
        # The table, then time against cores (VX_BENCH_CORES, e.g. 1,2,4,8; by default 1, 2, 4,
        # ... and every processor this process may use) drawn as SVG charts beside it, with
        # Debian's python3 and its matplotlib.
        mkdir -p build-bench/charts
        python3 bench/compare_tools.py --vxfs build-bench/tools/vxfs/vxfs \
            --bench-dir build-bench/bench --sweep build-bench/charts/figures.json \
            ${VX_BENCH_CORES:+--cores "$VX_BENCH_CORES"}
        /usr/bin/python3 bench/charts.py build-bench/charts/figures.json build-bench/charts
    fi
    ;;
package)
    ensure_packages "${base_packages[@]}" "${package_packages[@]}"
    package_build
    rm -rf build-package/packages
    (cd build-package && cpack -C Release)
    scripts/package/check-debs.sh build-package/packages
    ;;
test-multi-config)
    ensure_packages "${base_packages[@]}" "${package_packages[@]}"
    package_build
    run_ctest build-package -C Release -R '^InstalledPackage\.'
    ;;
package-windows)
    windows_dependencies
    echo "== cross build for Windows (build-windows-package/)"
    VX_BUILD_TYPE=Release windows_configure_and_build build-windows-package -DVX_BUILD_TESTS=OFF
    windows_zip build-windows-package
    ;;
fuzz)
    ensure_packages "${base_packages[@]}" "${fuzz_packages[@]}"
    seconds=${1:-20}
    CC=clang CXX=clang++ configure_and_build build-fuzz -DVX_BUILD_FUZZERS=ON -DVX_BUILD_TESTS=OFF \
        -DVX_BUILD_TOOLS=OFF -DVX_SANITIZE=address,undefined
    failed=()
    for fuzzer in build-fuzz/fuzz/*_fuzzer; do
        name=$(basename "$fuzzer" _fuzzer)
        # New inputs go to a scratch corpus; the seeds in fuzz/corpus stay as they are.
        work=build-fuzz/corpus/$name artifacts=build-fuzz/artifacts/$name
        rm -rf "$artifacts"
        mkdir -p "$work" "$artifacts"
        echo "== fuzz $name for $seconds s"
        # -timeout ends an input that hangs; the outer timeout ends a fuzzer that does not stop.
        if ! ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
            UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            timeout --kill-after=10 $((seconds + 60)) "$fuzzer" -max_total_time="$seconds" \
            -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
            -artifact_prefix="$artifacts/" "$work" "fuzz/corpus/$name" >"$artifacts/log" 2>&1; then
            grep -E -A8 'invariant broken|ERROR:|runtime error' "$artifacts/log" | head -40 >&2 || true
            echo "fuzz $name FAILED (log: $artifacts/log); reproduce with:" >&2
            for input in "$artifacts"/crash-* "$artifacts"/timeout-* "$artifacts"/leak-* "$artifacts"/oom-*; do
                [ -e "$input" ] && echo "  $fuzzer $input" >&2
            done
            failed+=("$name")
        else
            grep -E '^stat::number_of_executed_units' "$artifacts/log" || true
        fi
    done
    if [ ${#failed[@]} -ne 0 ]; then
        echo "fuzzing found faults in: ${failed[*]}" >&2
        exit 1
    fi
    ;;
docs)
    ensure_packages "${docs_packages[@]}"
    rm -rf build-docs/html
    mkdir -p build-docs
    # Any warning (an undocumented public member included) fails; Doxygen lists them all first.
    VX_DOCS_OUTPUT="$here/build-docs" doxygen docs/Doxyfile
    echo "API reference: build-docs/html/index.html"
    ;;
format)
    git ls-files --cached --others --exclude-standard '*.cpp' '*.h' | xargs -r clang-format -i
    ;;
format-check)
    git ls-files --cached --others --exclude-standard '*.cpp' '*.h' | xargs -r clang-format --dry-run --Werror
    ;;
*)
    # The usage: the comment block at the top of this file.
    awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"
    [ -z "$command" ] && exit 2
    echo "unknown command: $command" >&2
    exit 2
    ;;
esac
