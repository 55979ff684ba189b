#!/usr/bin/env bash
# Vidmarn's one entry point for building.
#   ./build.sh run    install what is missing, build the program (release) and start it
#   ./build.sh test   install what is missing, build with AddressSanitizer and
#                     UndefinedBehaviorSanitizer and run every test (window tests on an Xvfb
#                     server this script starts), then the threaded tests of the library again
#                     under ThreadSanitizer
# Programs land in build/bin/; the test build lives in build-tests/.
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
    build-essential cmake ninja-build pkg-config git
    libgtest-dev libbenchmark-dev clang-format
    qt6-base-dev qt6-base-dev-tools xvfb xauth openbox x11-utils
    libavcodec-dev libavformat-dev libavfilter-dev libavutil-dev libswscale-dev
    libswresample-dev libavdevice-dev libavcodec-extra libsdl2-dev
    libjpeg-dev libpng-dev libgif-dev ffmpeg time bc fonts-wqy-microhei parallel
    desktop-file-utils appstream man-db qt6-translations-l10n librsvg2-bin dvdauthor
    libdbus-1-dev dbus-daemon dbus-bin libx11-dev libxtst6 qt6-l10n-tools locales
)

jobs=$(nproc 2>/dev/null || echo 2)

install_missing() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$p")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends \
        "${missing[@]}"
}

# The locales the language tests run under (Qt reads the language from the variables alone;
# the C library's number formats need the locales generated).
TEST_LOCALES=(en_US.UTF-8 de_DE.UTF-8 zh_CN.UTF-8 zh_TW.UTF-8)
make_locales() {
    local missing=()
    for l in "${TEST_LOCALES[@]}"; do
        locale -a | grep -qix "${l%.UTF-8}.utf8" || missing+=("$l")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    for l in "${missing[@]}"; do
        echo "$l UTF-8" | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
    done
    "${sudo[@]}" locale-gen
}

build_release() {
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
    cmake --build build -j "$jobs"
}

build_tests() {
    # The package test packages the release build, as a user would.
    cmake -S . -B build-tests -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVIDMARN_TESTS=ON \
        -DVIDMARN_SANITIZE=ON -DVIDMARN_WERROR=ON -DVIDMARN_BENCH=ON \
        -DVIDMARN_PACKAGE_FROM="$PWD/build"
    cmake --build build-tests -j "$jobs"
    # The library's threaded tests again under ThreadSanitizer.
    cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVIDMARN_TESTS=ON \
        -DVIDMARN_TSAN=ON -DVIDMARN_APP=OFF -DVIDMARN_WERROR=ON
    cmake --build build-tsan -j "$jobs"
}

# Starts an Xvfb server on a free display and exports DISPLAY; stopped when the script ends.
XVFB_PID=
XVFB_FDFILE=
stop_xvfb() {
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
    [ -n "$XVFB_FDFILE" ] && rm -f "$XVFB_FDFILE"
    return 0
}
start_xvfb() {
    XVFB_FDFILE=$(mktemp)
    trap stop_xvfb EXIT
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$XVFB_FDFILE" 2>/dev/null &
    XVFB_PID=$!
    # Xvfb writes the display number it chose once it accepts clients.
    for _ in $(seq 100); do
        [ -s "$XVFB_FDFILE" ] && break
        sleep 0.1
    done
    [ -s "$XVFB_FDFILE" ] || { echo "Xvfb did not start" >&2; exit 1; }
    export DISPLAY=":$(head -n1 "$XVFB_FDFILE")"
}

case "${1:-}" in
run)
    install_missing
    build_release
    exec build/bin/vidmarn
    ;;
test)
    install_missing
    make_locales
    build_release
    build_tests
    start_xvfb
    export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
    status=0
    ctest --test-dir build-tests -j "$jobs" --output-on-failure --timeout 300 || status=1
    ctest --test-dir build-tsan -j "$jobs" --output-on-failure --timeout 300 \
        -R 'Concurrent|Threaded|MainThread|FFLogger|Converter|Player|FFmpegLoader|UnicodeProtocol' || status=1
    exit "$status"
    ;;
*)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
