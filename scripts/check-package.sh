#!/usr/bin/env bash
# Makes the Debian package from a built tree (default: build) and checks it:
# the files it must hold, its control fields, lintian (fails on an error,
# lists warnings), the desktop entry and AppStream metadata it ships, and the
# manual pages against the programs' --help.
#
#   bash scripts/check-package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
status=0

fail() {
  echo "check-package: $*" >&2
  status=1
}

# Runs a step and says how long it took.
timed() {
  local label=$1 start=$SECONDS rc=0
  shift
  "$@" || rc=$?
  echo "check-package: $label took $((SECONDS - start)) s"
  return "$rc"
}

[ -f "$build/CPackConfig.cmake" ] || { echo "check-package: $build is not a configured build tree" >&2; exit 1; }
version=$(sed -nE 's/^set\(CPACK_PACKAGE_VERSION "(.*)"\)$/\1/p' "$build/CPackConfig.cmake")
deb="$build/quorix_${version}_$(dpkg --print-architecture).deb"
rm -f "$deb"
timed "cpack" bash -c 'cd "$1" && cpack -G DEB >cpack.log 2>&1 || { cat cpack.log >&2; exit 1; }' _ "$build"
[ -f "$deb" ] || { echo "check-package: cpack made no $deb" >&2; exit 1; }

# The files the package must hold.
expected=(
  usr/bin/quorix
  usr/bin/quorix-transfer
  usr/share/applications/quorix.desktop
  usr/share/metainfo/org.example.quorix.Quorix.metainfo.xml
  usr/share/man/man1/quorix.1.gz
  usr/share/man/man1/quorix-transfer.1.gz
  usr/share/doc/quorix/copyright
  usr/share/doc/quorix/changelog.gz
  usr/share/doc/quorix/README.md
)
for size in 32 48 64 128 256; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/quorix.png")
done
if [ -d tools/cli ]; then
  expected+=(usr/bin/quorix-cli usr/share/man/man1/quorix-cli.1.gz)
fi
contents=$(dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's|^\./||')
for file in "${expected[@]}"; do
  grep -qxF "$file" <<<"$contents" || fail "$file is missing from the package"
done

# Control fields: the section, and dependencies computed by dpkg-shlibdeps
# (a hand-typed list would not carry the version bounds it adds).
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Section)" = electronics ] || fail "Section is '$(field Section)', not electronics"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
depends=$(field Depends)
for library in 'libc6 (>= ' 'libstdc++6 (>= ' 'libqt6widgets6 (>= '; do
  grep -qF "$library" <<<"$depends" || fail "Depends lacks a computed '$library...)': $depends"
done
[ -z "$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E 'preinst|postinst|prerm|postrm')" ] ||
  fail "the package has maintainer scripts; it must change nothing outside its files"

# The files shipped, as installed.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
changelog_version=$(zcat "$root/usr/share/doc/quorix/changelog.gz" | sed -nE '1s/^quorix \(([^)]*)\).*/\1/p')
[ "$changelog_version" = "$version" ] ||
  fail "cmake/changelog's latest entry is for '$changelog_version', not $version: add an entry"

lintian_run() {
  # Lintian warns when run as root (CI is root); that line is noise here.
  lintian --fail-on error --tag-display-limit 0 "$deb" 2> >(grep -v 'running with root privileges' >&2) |
    tee "$build/lintian.log"
}
timed "lintian" lintian_run || fail "lintian found errors (see above)"
echo "check-package: lintian: $(grep -c '^E:' "$build/lintian.log" || true) errors, $(grep -c '^W:' "$build/lintian.log" || true) warnings"

# The udev rule gives every USB programmer Quorix drives to the seat's user
# and to the plugdev group (test_docs checks each line against the code).
rules="$root/usr/lib/udev/rules.d/60-quorix-usbasp.rules"
for id in 16c0:05dc 03eb:c7b4 1781:0c9f 03eb:2104; do
  grep -qE "ATTR\{idVendor\}==\"${id%%:*}\", ATTR\{idProduct\}==\"${id##*:}\", .*TAG\+=\"uaccess\", GROUP=\"plugdev\", MODE=\"0660\"" "$rules" 2>/dev/null ||
    fail "the udev rule ($rules) does not give the user $id"
done

timed "desktop-file-validate" desktop-file-validate "$root/usr/share/applications/quorix.desktop" ||
  fail "the desktop entry does not validate"
timed "appstreamcli validate" appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml ||
  fail "the AppStream metadata does not validate"
timed "check-manpages" bash scripts/check-manpages.sh "$build" || fail "the manual pages do not check"

if [ "$status" -eq 0 ]; then
  echo "check-package: $deb is complete and clean ($(du -k "$deb" | cut -f1) KiB)"
fi
exit "$status"
