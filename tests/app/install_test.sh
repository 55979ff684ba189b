#!/bin/sh
# Installs the build into a temporary prefix and checks the layout a Linux desktop expects
# (the icon as SVG and as PNGs of each size), that the installed vidmarn-cli runs from there
# and keeps its settings in the user's configuration folder, that the desktop entry (opening
# files of its MIME types) and the metainfo validate, that the metainfo's screenshot is the
# one the window tests made, and that the manual page renders and names every option --help
# names.
#   install_test.sh BUILD_DIR SOURCE_DIR MEDIA_DIR SCRATCH_DIR
set -eu
build=$1
source=$2
media=$3
dir=$4/Install
rm -rf "$dir"
mkdir -p "$dir"
fail() {
    echo "install: $*" >&2
    exit 1
}
cmake --install "$build" --prefix "$dir/usr" >"$dir/install.log" || fail "$(cat "$dir/install.log")"
for file in bin/vidmarn bin/vidmarn-cli share/vidmarn/help.html share/vidmarn/sounds/cam.wav \
    share/vidmarn/skins/royale.skn share/vidmarn/translations/vidmarn_en.qm \
    share/applications/vidmarn.desktop \
    share/icons/hicolor/scalable/apps/vidmarn.svg share/metainfo/org.vidmarn.Vidmarn.metainfo.xml \
    share/man/man1/vidmarn-cli.1; do
    [ -e "$dir/usr/$file" ] || fail "missing $file"
done
# WIDTHxHEIGHT of a PNG file, empty when it is not one.
png_size() {
    [ "$(od -An -tx1 -N8 "$1" | tr -d ' \n')" = 89504e470d0a1a0a ] || return 0
    od -An -tu1 -j16 -N8 "$1" | awk '{ print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8 }'
}
for size in 16 32 48 64 128 256; do
    png=$dir/usr/share/icons/hicolor/${size}x${size}/apps/vidmarn.png
    [ -e "$png" ] || fail "missing the ${size}x${size} icon"
    [ "$(png_size "$png")" = "${size}x${size}" ] || fail "$png is not a ${size}x${size} PNG"
done
"$dir/usr/bin/vidmarn-cli" --version | grep -q '^vidmarn-cli 1\.63$' || fail "--version"
"$dir/usr/bin/vidmarn" --version | grep -q '^vidmarn 1\.63$' || fail "vidmarn --version"
# A conversion from the installed program, its settings under the user's configuration.
mkdir -p "$dir/home"
HOME=$dir/home XDG_CONFIG_HOME=$dir/home/.config "$dir/usr/bin/vidmarn-cli" -f 200 \
    "$media/clip.avi" >"$dir/run.log" 2>&1 || fail "conversion: $(cat "$dir/run.log")"
[ -s "$dir/home/.config/Vidmarn/system.ini" ] || fail "no settings under ~/.config/Vidmarn"
[ ! -e "$dir/usr/bin/system.ini" ] || fail "settings written beside the installed program"
find "$dir/home" -name 'clip.mp3' | grep -q . || fail "no output in the default folder"
entry=$dir/usr/share/applications/vidmarn.desktop
grep -qx 'Exec=vidmarn %F' "$entry" || fail "the desktop entry does not hand files to the program"
grep -q '^MimeType=.*video/mp4;.*audio/mpeg;' "$entry" || fail "the desktop entry's MIME types"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$dir/usr/share/applications/vidmarn.desktop" || fail "desktop entry"
fi
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$dir/usr/share/metainfo/org.vidmarn.Vidmarn.metainfo.xml" \
        >"$dir/appstream.log" 2>&1 || fail "metainfo: $(cat "$dir/appstream.log")"
fi
# The screenshot the metainfo names is the main window's picture the window tests saved.
image=$(sed -n 's|.*<image type="source" width="\([0-9]*\)" height="\([0-9]*\)">.*/\([^/<]*\)</image>.*|\3 \1x\2|p' \
    "$dir/usr/share/metainfo/org.vidmarn.Vidmarn.metainfo.xml")
[ -n "$image" ] || fail "the metainfo names no screenshot"
shot=$4/screenshots/${image% *}
[ -e "$shot" ] || fail "no screenshot $shot from the window tests"
[ "$(png_size "$shot")" = "${image#* }" ] || fail "$shot is not a ${image#* } PNG: $(png_size "$shot")"
if command -v man >/dev/null; then
    MANWIDTH=80 man -l "$dir/usr/share/man/man1/vidmarn-cli.1" >"$dir/man.txt" 2>&1 ||
        fail "manual page: $(cat "$dir/man.txt")"
fi
# Every option of --help, long and short, is in the manual page, and the other way round.
"$dir/usr/bin/vidmarn-cli" --help >"$dir/help.txt"
{
    grep -o -- '--[a-z][a-z-]*' "$dir/help.txt"
    grep -oE '^ +-[a-zA-Z],' "$dir/help.txt" | tr -d ' ,'
} | sort -u >"$dir/help-options"
sed 's/\\-/-/g; s/\\f[BIRP]//g' "$dir/usr/share/man/man1/vidmarn-cli.1" >"$dir/man-plain"
{
    grep -o -- '--[a-z][a-z-]*' "$dir/man-plain"
    grep -oE '(^|[ ,])-[a-zA-Z]([ ,]|$)' "$dir/man-plain" | tr -d ' ,'
} | sort -u >"$dir/man-options"
diff "$dir/help-options" "$dir/man-options" >"$dir/options.diff" ||
    fail "--help and the manual page differ: $(cat "$dir/options.diff")"
echo "install: layout, programs, settings, desktop entry, metainfo and manual page checked"
