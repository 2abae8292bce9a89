#!/usr/bin/env bash
# The install rules and the Debian package: programs and man pages where a sysop looks.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/tolvex bin/tolvex286 bin/tvxboard bin/tvxlisten share/man/man1/tolvex.1 \
         share/man/man1/tolvex286.1 share/man/man1/tvxboard.1 share/man/man1/tvxlisten.1; do
  [ -e "$work/prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
for page in "$work"/prefix/share/man/man1/*.1; do
  warnings=$(groff -man -Tutf8 -ww "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "$page: $warnings"; exit 1; }
done
"$work/prefix/bin/tvxlisten" --help | grep -q "usage: tvxlisten"
"$work/prefix/bin/tvxboard" --help | grep -q "usage: tvxboard"
(cd "$build" && cpack -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/*.deb)
listing=$(dpkg-deb -c "$deb")
for f in ./usr/bin/tolvex ./usr/bin/tvxlisten ./usr/share/man/man1/tolvex.1; do
  grep -q " $f\$" <<<"$listing" || { echo "not in the package: $f"; exit 1; }
done
echo "package ok: $(basename "$deb")"
