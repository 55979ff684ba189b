#!/bin/sh
# Makes the Debian package with CPack and checks it without root: its file layout, that its
# Depends name the package of every library the programs link or load at run time (found by
# running them), and, unpacked into a throw-away root, that the programs start from there and
# convert a file. Where apt is there, it also checks that apt would install the package.
#   deb_test.sh BUILD_DIR MEDIA_DIR SCRATCH_DIR
set -eu
build=$1
media=$2
dir=$3/DebianPackage
rm -rf "$dir"
mkdir -p "$dir"
fail() {
    echo "deb: $*" >&2
    exit 1
}
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$dir/package" >"$dir/cpack.log" 2>&1 ||
    fail "cpack: $(cat "$dir/cpack.log")"
deb=$(ls "$dir"/package/vidmarn_*.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || fail "cpack made no vidmarn_*.deb: $(cat "$dir/cpack.log")"

# The layout: everything under /usr, the programs and every file a desktop looks for.
dpkg-deb --contents "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' >"$dir/contents"
grep -v -e '^/usr/' -e '^/$' "$dir/contents" && fail "files outside /usr"
for file in /usr/bin/vidmarn /usr/bin/vidmarn-cli /usr/share/vidmarn/help.html \
    /usr/share/vidmarn/sounds/cam.wav /usr/share/vidmarn/skins/royale.skn \
    /usr/share/vidmarn/translations/vidmarn_en.qm \
    /usr/share/applications/vidmarn.desktop /usr/share/icons/hicolor/scalable/apps/vidmarn.svg \
    /usr/share/icons/hicolor/16x16/apps/vidmarn.png /usr/share/icons/hicolor/256x256/apps/vidmarn.png \
    /usr/share/metainfo/org.vidmarn.Vidmarn.metainfo.xml /usr/share/man/man1/vidmarn-cli.1; do
    grep -qx "$file" "$dir/contents" || fail "the package lacks $file"
done
[ "$(dpkg-deb -f "$deb" Package)" = vidmarn ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture"

# Unpacked into a throw-away root: the programs start and convert from there.
root=$dir/root
dpkg-deb -x "$deb" "$root"
mkdir -p "$dir/home" "$dir/out"
"$root/usr/bin/vidmarn" --version | grep -q '^vidmarn ' || fail "vidmarn --version"
"$root/usr/bin/vidmarn-cli" --version | grep -q '^vidmarn-cli ' || fail "vidmarn-cli --version"
# The dynamic loader reports every library the conversion opens, the ones loaded at run time
# (FFmpeg, SDL) among them.
HOME=$dir/home XDG_CONFIG_HOME=$dir/home/.config LD_DEBUG=files LD_DEBUG_OUTPUT=$dir/ld \
    "$root/usr/bin/vidmarn-cli" -f 200 -o "$dir/out" "$media/clip.avi" >"$dir/run.log" 2>&1 ||
    fail "conversion: $(cat "$dir/run.log")"
codec=$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 \
    "$dir/out/clip.mp3" 2>&1) || fail "no converted file: $codec"
[ "$codec" = mp3 ] || fail "the converted file holds $codec"
exec_line=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$root/usr/share/applications/vidmarn.desktop")
[ -x "$root/usr/bin/$exec_line" ] || fail "the desktop entry runs $exec_line, not in the package"

# The libraries the programs need: what they link and what the conversion loaded by name.
{
    for program in "$root/usr/bin/vidmarn" "$root/usr/bin/vidmarn-cli"; do
        readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
    done
    # ASan's interceptor is the loader of record in a sanitizer build.
    cat "$dir"/ld.* | sed -n 's/.*file=\([^ ]*\) \[0\];  dynamically loaded by .*\(vidmarn-cli\|libasan\).*/\1/p'
    # The preview's player loads SDL too, which no conversion does.
    echo libSDL2-2.0.so.0
} | sort -u | grep -v -e '^libasan' -e '^libubsan' -e '^libtsan' -e '^ld-linux' >"$dir/libraries"
grep -q '^libavcodec\.so\.' "$dir/libraries" || fail "the conversion loaded no libavcodec"
grep -q '^libswresample\.so\.' "$dir/libraries" || fail "the conversion loaded no libswresample"
grep -q '^libQt6Widgets' "$dir/libraries" || fail "vidmarn links no Qt Widgets"
# Each Depends entry with what it provides.
dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/(.*)//; s/ //g' | grep . >"$dir/depends"
cp "$dir/depends" "$dir/satisfied"
while read -r dep; do
    dpkg-query -W -f '${Status}\n' "$dep" 2>/dev/null | grep -q 'install ok installed' ||
        fail "Depends names $dep, which is not an installed package here"
    dpkg-query -W -f '${Provides}\n' "$dep" | tr ',' '\n' | sed 's/(.*)//; s/ //g' | grep . \
        >>"$dir/satisfied" || true
done <"$dir/depends"
# The package that owns a library file, under the name dpkg knows it by (with merged /usr a
# file may be recorded under /lib or /usr/lib, as the link or as its target).
owner_of() {
    for candidate in "$1" "$(readlink -f "$1")" "/usr$1" "${1#/usr}"; do
        found=$(dpkg -S "$candidate" 2>/dev/null | head -n1 | cut -d: -f1)
        [ -n "$found" ] && { echo "$found"; return 0; }
    done
    return 0
}
while read -r library; do
    path=$(ldconfig -p | awk -v lib="$library" '$1 == lib { print $NF; exit }')
    [ -n "$path" ] || fail "$library is not known to ldconfig"
    owner=$(owner_of "$path")
    [ -n "$owner" ] || fail "no package owns $path ($library)"
    grep -qx "$owner" "$dir/satisfied" ||
        fail "$library comes from $owner, which Depends does not name: $(dpkg-deb -f "$deb" Depends)"
done <"$dir/libraries"

# apt's own check that the package installs with what the system has (a simulation, no root).
if command -v apt-get >/dev/null; then
    apt-get install --simulate --no-install-recommends "$deb" >"$dir/apt.log" 2>&1 ||
        fail "apt would not install it: $(cat "$dir/apt.log")"
    grep -q '^Inst vidmarn ' "$dir/apt.log" || fail "apt does not install vidmarn: $(cat "$dir/apt.log")"
fi
echo "deb: $(basename "$deb"): layout, Depends ($(wc -l <"$dir/libraries") libraries), programs and a conversion checked"
