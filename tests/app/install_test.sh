#!/bin/sh
# Installs the build into a temporary prefix and checks the layout a Linux desktop expects,
# that the installed vidmarn-cli runs from there and keeps its settings in the user's
# configuration folder, that the desktop entry and the metainfo validate, and that the manual
# page renders and names every option --help names.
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
    share/vidmarn/skins/royale.skn share/applications/vidmarn.desktop \
    share/icons/hicolor/scalable/apps/vidmarn.svg share/metainfo/org.vidmarn.Vidmarn.metainfo.xml \
    share/man/man1/vidmarn-cli.1; do
    [ -e "$dir/usr/$file" ] || fail "missing $file"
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
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$dir/usr/share/applications/vidmarn.desktop" || fail "desktop entry"
fi
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$dir/usr/share/metainfo/org.vidmarn.Vidmarn.metainfo.xml" \
        >"$dir/appstream.log" 2>&1 || fail "metainfo: $(cat "$dir/appstream.log")"
fi
if command -v man >/dev/null; then
    MANWIDTH=80 man -l "$dir/usr/share/man/man1/vidmarn-cli.1" >"$dir/man.txt" 2>&1 ||
        fail "manual page: $(cat "$dir/man.txt")"
fi
# Every long option of --help is in the manual page, and the other way round.
"$dir/usr/bin/vidmarn-cli" --help | grep -o -- '--[a-z][a-z-]*' | sort -u >"$dir/help-options"
sed 's/\\-/-/g' "$source/packaging/vidmarn-cli.1" | grep -o -- '--[a-z][a-z-]*' | sort -u \
    >"$dir/man-options"
diff "$dir/help-options" "$dir/man-options" >"$dir/options.diff" ||
    fail "--help and the manual page differ: $(cat "$dir/options.diff")"
echo "install: layout, programs, settings, desktop entry, metainfo and manual page checked"
