#!/usr/bin/env bash
# Installs what is missing, builds a release editor in build-pkg/ and writes
# the Debian package dist/brindlewick-map-editor_<version>_<arch>.deb, then
# checks it with lintian (errors fail) and the desktop entry with
# desktop-file-validate.
# "./package.sh windows" instead cross-builds the Windows editor and writes
# its zip and installer (packaging/windows/make_packages.sh).
set -euo pipefail
cd "$(dirname "$0")"

case "${1:-}" in
  "") scripts/install_deps.sh package ;;
  windows) scripts/install_deps.sh windows ;;
  *)
    echo "usage: $0 [windows]" >&2
    exit 2
    ;;
esac

name=brindlewick-map-editor
build=build-pkg
work=$build/deb
root=$work/debian/$name

# The changelog names the package's version; it must be the program's own.
version=$(dpkg-parsechangelog -l packaging/changelog -S Version)
project_version=$(sed -n 's/^project(.* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
if [ "$version" != "$project_version" ]; then
  echo "packaging/changelog says $version but CMakeLists.txt says $project_version" >&2
  exit 1
fi
man_version=$(sed -n 's/^\.TH [^ ]* [^ ]* [^ ]* \([0-9.]*\) .*/\1/p' packaging/$name.1)
if [ "$man_version" != "$project_version" ]; then
  echo "packaging/$name.1 says $man_version but CMakeLists.txt says $project_version" >&2
  exit 1
fi
arch=$(dpkg --print-architecture)
deb=dist/${name}_${version}_${arch}.deb
# Every file in the package gets the changelog's date, so builds repeat.
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l packaging/changelog -S Timestamp)
export SOURCE_DATE_EPOCH

if [ "${1:-}" = windows ]; then
  exec packaging/windows/make_packages.sh "$version"
fi

# Debian's hardening flags (PIE, RELRO, bind now, fortify, stack protector).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF -DWERROR=OFF \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" --target map_editor -j"$(nproc)"

rm -rf "$work"
mkdir -p "$work/debian"
cp packaging/control "$work/debian/control"
cp packaging/changelog "$work/debian/changelog"

lib=$root/usr/lib/$name
share=$root/usr/share/$name
doc=$root/usr/share/doc/$name
install -d -m 0755 "$root/DEBIAN" "$lib" "$share/data" "$doc" "$root/usr/bin" "$root/usr/share/applications" \
  "$root/usr/share/man/man1" "$root/usr/share/icons/hicolor/48x48/apps" \
  "$root/usr/share/icons/hicolor/256x256/apps" "$root/usr/share/lintian/overrides"

install -m 0755 "$build/map_editor" "$lib/map_editor"
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$lib/map_editor"
cp -R game/system "$share/system"
install -m 0644 game/data/settings.ini "$share/data/settings.ini"
# The launcher answers --version with the build's own version.
sed "s/^version=@VERSION@\$/version=$version/" packaging/$name >"$root/usr/bin/$name"
chmod 0755 "$root/usr/bin/$name"
grep -qx "version=$version" "$root/usr/bin/$name" || { echo "packaging/$name has no version=@VERSION@ line" >&2; exit 1; }
install -m 0644 packaging/$name.desktop "$root/usr/share/applications/$name.desktop"
for size in 48x48 256x256; do
  install -m 0644 "packaging/icons/$size.png" "$root/usr/share/icons/hicolor/$size/apps/$name.png"
done
gzip -9n -c packaging/$name.1 >"$root/usr/share/man/man1/$name.1.gz"
gzip -9n -c packaging/changelog >"$doc/changelog.gz"
install -m 0644 packaging/copyright "$doc/copyright"
install -m 0644 packaging/lintian-overrides "$root/usr/share/lintian/overrides/$name"
find "$root" -type d -exec chmod 0755 {} +
find "$root/usr/share" -type f -exec chmod 0644 {} +

# Depends: the libraries the binary links, as dpkg-shlibdeps finds them.
(cd "$work" && dpkg-shlibdeps -Tdebian/substvars "debian/$name/usr/lib/$name/map_editor" &&
  dpkg-gencontrol -P"debian/$name" -Tdebian/substvars)
(cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z |
  xargs -0 md5sum >DEBIAN/md5sums)
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

mkdir -p dist
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "Wrote $deb"

desktop-file-validate "$root/usr/share/applications/$name.desktop"
lintian --fail-on error --display-info --show-overrides "$deb"
