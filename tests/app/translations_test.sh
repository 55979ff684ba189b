#!/bin/sh
# The translation check of the build: the sources' texts pass with the English translation as
# it is; one new text without English, or an English left unfinished, fails it.
# usage: translations_test.sh SOURCE_DIR LUPDATE LRELEASE SCRATCH
set -u
src=$1 lupdate=$2 lrelease=$3 dir=$4/translations_test
rm -rf "$dir"
mkdir -p "$dir"
fail() {
    echo "translations: $*" >&2
    exit 1
}
check() { # SOURCES TS -> the script's exit code
    cmake -DMODE=release -DLUPDATE="$lupdate" -DLRELEASE="$lrelease" -DTS="$2" \
        -DWORK="$dir/work.ts" -DSOURCES="$1" -DQM="$dir/out.qm" \
        -P "$src/cmake/Translations.cmake" >"$dir/log" 2>&1
}
cp -r "$src/app" "$dir/app"
check "$dir/app" "$src/app/translations/vidmarn_en.ts" || fail "the sources as they are: $(cat "$dir/log")"
[ -s "$dir/out.qm" ] || fail "no vidmarn_en.qm"

printf '#include <QObject>\nQString Added() { return QObject::tr("新加的文字"); }\n' >"$dir/app/Added.cpp"
check "$dir/app" "$src/app/translations/vidmarn_en.ts" && fail "a new text without English passed"
grep -q "without a finished English" "$dir/log" || fail "no reason given: $(cat "$dir/log")"
[ ! -e "$dir/out.qm" ] || fail "a translation file left after the failure"
rm "$dir/app/Added.cpp"

sed '0,/<translation>[^<]*<\/translation>/s//<translation type="unfinished">Draft<\/translation>/' \
    "$src/app/translations/vidmarn_en.ts" >"$dir/unfinished.ts"
cmp -s "$dir/unfinished.ts" "$src/app/translations/vidmarn_en.ts" && fail "no translation to mark"
check "$dir/app" "$dir/unfinished.ts" && fail "an unfinished English passed"
exit 0
