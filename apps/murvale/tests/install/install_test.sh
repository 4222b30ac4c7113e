#!/bin/sh
# install_test.sh CMAKE BUILD_DIR
set -eu
cmake=$1
build=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
for f in bin/murvale bin/murvale-sync bin/murvale-dialog-helper; do
  [ -x "$prefix/$f" ] || { echo "missing program $f"; exit 1; }
done
for f in scalable/apps/murvale.svg 48x48/apps/murvale.png 128x128/apps/murvale.png 256x256/apps/murvale.png; do
  [ -s "$prefix/share/icons/hicolor/$f" ] || { echo "missing icon $f"; exit 1; }
done
# The installed helper runs from its folder: an empty request gets its one-line answer.
reply=$(DISPLAY= "$prefix/bin/murvale-dialog-helper" </dev/null)
[ "$reply" = '{"version":1,"result":{"Err":"EOF while parsing a value at line 1 column 0"}}' ] || { echo "helper: $reply"; exit 1; }
echo "installed into $prefix"
