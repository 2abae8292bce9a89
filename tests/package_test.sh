#!/usr/bin/env bash
# The install rules and the Debian package: programs, man pages and documents where a
# sysop looks, and a package lintian finds no error or warning in.
set -euo pipefail
# A grep that stops at its match would cut a writer still writing: each output is read whole
# first, never piped into grep -q.
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
prefix=$work/prefix
for f in bin/tolvex bin/tolvex286 bin/tvxboard bin/tvxsetup bin/tvxlisten bin/tvxlink bin/tvxweb \
         share/man/man1/tolvex.1.gz share/man/man1/tolvex286.1.gz share/man/man1/tvxboard.1.gz \
         share/man/man1/tvxsetup.1.gz share/man/man1/tvxlisten.1.gz share/man/man1/tvxlink.1.gz share/man/man1/tvxweb.1.gz \
         share/doc/tolvex/copyright share/doc/tolvex/changelog.gz \
         share/doc/tolvex/examples/board.cfg share/doc/tolvex/examples/tvxlisten.service \
         share/doc/tolvex/examples/tvxlisten.socket share/doc/tolvex/examples/tvxlink.service share/doc/tolvex/examples/tvxweb.service \
         share/doc/tolvex/examples/synchronet-door.sh share/doc/tolvex/examples/mystic-door.sh \
         share/doc/tolvex/examples/enigma-socket-door.sh \
         lib/sysusers.d/tolvex.conf lib/tmpfiles.d/tolvex.conf; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
[ "$(readlink "$prefix/share/man/man1/tolvex286.1.gz")" = tolvex.1.gz ] || { echo "tolvex286.1.gz is not a link"; exit 1; }
[ "$(readlink "$prefix/bin/tvxsetup")" = tvxboard ] || { echo "tvxsetup is not tvxboard"; exit 1; }
for page in "$prefix"/share/man/man1/*.1.gz; do
  warnings=$(zcat "$page" | groff -man -Tutf8 -ww 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "$page: $warnings"; exit 1; }
done
grep -q "usage: tvxlisten" <<<"$("$prefix/bin/tvxlisten" --help)"
grep -q "Usage: tvxlink" <<<"$("$prefix/bin/tvxlink" --help)"
grep -q "Usage: tvxweb" <<<"$("$prefix/bin/tvxweb" --help)"
grep -q "usage: tvxboard" <<<"$("$prefix/bin/tvxboard" --help)"
grep -q "usage: tvxboard" <<<"$("$prefix/bin/tvxsetup" --help)"
grep -qx "TOLVEX 1.0 8088" <<<"$("$prefix/bin/tolvex" --version)"

# The example settings are what print gives for a board written from them.
example=$prefix/share/doc/tolvex/examples/board.cfg
sed "s|/bbs/tolvex|$work/bbs|g" "$example" > "$work/board.cfg"
mkdir -p "$work/bbs"
"$prefix/bin/tvxboard" write "$work/bbs" --from "$work/board.cfg" >/dev/null
diff <(grep -v '^#' "$work/board.cfg") <("$prefix/bin/tvxboard" print "$work/bbs" | grep -v '^#') ||
  { echo "the example settings do not round-trip"; exit 1; }
if command -v systemd-analyze >/dev/null 2>&1; then
  for unit in tvxlisten.service tvxlisten.socket tvxlink.service tvxweb.service; do
    out=$(systemd-analyze verify "$prefix/share/doc/tolvex/examples/$unit" 2>&1 | grep -v "/usr/bin/tvxlisten\|/usr/bin/tvxlink\|/usr/bin/tvxweb\|User=\|Group=" || true)
    [ -z "$out" ] || { echo "$unit: $out"; exit 1; }
  done
fi

# What the example units run as and in is made by the package's sysusers.d and
# tmpfiles.d files: laid out in a root of their own here, as at an install.
if command -v systemd-sysusers >/dev/null 2>&1 && command -v systemd-tmpfiles >/dev/null 2>&1; then
  root=$work/root
  mkdir -p "$root/etc"
  systemd-sysusers --root="$root" "$prefix/lib/sysusers.d/tolvex.conf" >/dev/null 2>&1
  # As another user than root the directory is made but not given away.
  systemd-tmpfiles --root="$root" --create "$prefix/lib/tmpfiles.d/tolvex.conf" >/dev/null 2>&1 || true
  for unit in "$prefix"/share/doc/tolvex/examples/tvxlisten.service; do
    for user in $(sed -n 's/^\(User\|Group\)=//p' "$unit"); do
      grep -q "^$user:" "$root/etc/passwd" "$root/etc/group" ||
        { echo "$(basename "$unit") runs as $user, which the package does not make"; exit 1; }
    done
    for dir in $(grep -o '/var/lib/tolvex[^ ]*' "$unit" | sort -u); do
      [ -d "$root/$(dirname "$dir")" ] ||
        { echo "$(basename "$unit") needs $(dirname "$dir"), which the package does not make"; exit 1; }
    done
  done
fi

(cd "$build" && cpack -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/*.deb)
listing=$(dpkg-deb -c "$deb")
for f in ./usr/bin/tolvex ./usr/bin/tvxlisten ./usr/share/man/man1/tolvex.1.gz \
         ./usr/share/doc/tolvex/copyright ./usr/share/doc/tolvex/examples/board.cfg \
         ./usr/lib/sysusers.d/tolvex.conf ./usr/lib/tmpfiles.d/tolvex.conf; do
  grep -q " $f\$" <<<"$listing" || { echo "not in the package: $f"; exit 1; }
done
grep -q " ./usr/share/man/man1/tolvex286.1.gz -> tolvex.1.gz\$" <<<"$listing" ||
  { echo "tolvex286.1.gz is not a link in the package"; exit 1; }
# The user and the directory are made at the install, where systemd's tools are.
grep -q "systemd-sysusers tolvex.conf" <<<"$(dpkg-deb -I "$deb" postinst)" ||
  { echo "the package's postinst makes no tolvex user"; exit 1; }
grep -q "systemd-tmpfiles --create tolvex.conf" <<<"$(dpkg-deb -I "$deb" postinst)" ||
  { echo "the package's postinst makes no /var/lib/tolvex"; exit 1; }
grep -q tvxlink <<<"$(dpkg-deb -f "$deb" Description)" || { echo "the description leaves out tvxlink"; exit 1; }
# Errors and warnings fail; the spelling notes are the door's own texts.
report=$(lintian --fail-on error,warning "$deb" 2>&1) || { echo "$report"; exit 1; }
grep -E '^[EW]: ' <<<"$report" && exit 1
echo "package ok: $(basename "$deb")"
