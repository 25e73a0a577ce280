#!/usr/bin/env bash
# The Windows packages, for ./package.sh windows (which checks the version
# and sets SOURCE_DATE_EPOCH first):  make_packages.sh VERSION
# Builds the static Windows libraries (reused while up to date) and a
# release editor in build-pkg-win/, then writes from the same folder
#   dist/brindlewick-map-editor-VERSION-win64.zip        unpack and run
#   dist/brindlewick-map-editor-VERSION-win64-setup.exe  installer.nsi
# Every file carries the changelog's date and goes in a fixed order, so
# both repeat byte for byte.
set -euo pipefail
cd "$(dirname "$0")/../.."
version=$1
: "${SOURCE_DATE_EPOCH:?set by package.sh}"

name=brindlewick-map-editor
build=build-pkg-win
top=$name-$version
stage=$PWD/$build/stage
dir=$stage/$top
zip=dist/$name-$version-win64.zip
setup=dist/$name-$version-win64-setup.exe
src=build-win-deps/work/src

scripts/build_windows_deps.sh
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_TESTS=OFF -DWERROR=OFF >/dev/null
cmake --build "$build" --target map_editor -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

rm -rf "$stage"
mkdir -p "$dir/data" "$dir/licenses"
install -m 0755 "$build/map_editor.exe" "$dir/map_editor.exe"
x86_64-w64-mingw32-strip --strip-all "$dir/map_editor.exe"
# Everything it links is inside it: only Windows' own DLLs may be imported.
imports=$(x86_64-w64-mingw32-objdump -p "$dir/map_editor.exe" | sed -n 's/^\tDLL Name: //p')
for dll in $imports; do
  case "${dll,,}" in
    kernel32.dll | user32.dll | gdi32.dll | comdlg32.dll | ole32.dll | advapi32.dll | shell32.dll | \
      msvcrt.dll | dinput.dll | dinput8.dll | ddraw.dll | winmm.dll | dsound.dll) ;;
    *)
      echo "$dir/map_editor.exe imports $dll, which Windows does not have" >&2
      exit 1
      ;;
  esac
done
cp -R game/system "$dir/system"

# Text for Windows users: CR LF line ends, which every Notepad shows.
crlf() { sed 's/\r$//; s/$/\r/'; }
crlf <game/data/settings.ini >"$dir/data/settings.ini"
sed "s/@VERSION@/$version/g" packaging/windows/README.txt | crlf >"$dir/README.txt"
grep -q "@VERSION@" "$dir/README.txt" && { echo "README.txt: @VERSION@ left" >&2; exit 1; }

# The terms of the program and of each library linked into it, from the
# sources the libraries were built from and the compiler's packages.
for file in allegro4.4/docs/txt/license.txt allegro4.4/addons/loadpng/LICENSE.txt \
  allegro4.4/addons/jpgalleg/license.txt libpng1.6/LICENSE libjpeg-turbo/LICENSE.md libjpeg-turbo/README.ijg \
  libjpeg-turbo/simd/nasm/jsimdext.inc; do
  [ -f "$src/$file" ] || { echo "$src/$file is missing: remove build-win-deps/prefix and run again" >&2; exit 1; }
done
licence() {  # name title: the text on standard input, under a title
  local out=$dir/licenses/$1.txt
  { printf '%s\n\n' "$2"; cat; } | crlf >"$out"
  # UTF-8 text gets its byte-order mark, without which older Notepads
  # read it in the ANSI code page.
  if LC_ALL=C grep -q -P '[\x80-\xff]' "$out"; then
    { printf '\xef\xbb\xbf'; cat "$out"; } >"$out.bom" && mv "$out.bom" "$out"
  fi
}
licence brindlewick-map-editor "Brindlewick map editor $version: terms of the program, its pictures and texts" \
  <packaging/copyright
{
  cat "$src/allegro4.4/docs/txt/license.txt"
  printf '\n\nThe PNG add-on, loadpng\n=======================\n\n'
  cat "$src/allegro4.4/addons/loadpng/LICENSE.txt"
  printf '\n\nThe JPEG add-on, JPGalleg\n=========================\n\n'
  cat "$src/allegro4.4/addons/jpgalleg/license.txt"
} | licence allegro "Allegro 4.4, the game library, with its PNG and JPEG add-ons"
licence libpng "libpng 1.6" <"$src/libpng1.6/LICENSE"
{
  cat "$src/libjpeg-turbo/LICENSE.md"
  printf '\n\nThe IJG License (README.ijg)\n============================\n\n'
  cat "$src/libjpeg-turbo/README.ijg"
  printf '\n\nThe zlib License (the SIMD extensions, simd/nasm/jsimdext.inc)\n'
  printf '==============================================================\n\n'
  sed -n '/^; Copyright 2009/,/^; 3\. This notice/s/^; \{0,1\}//p' "$src/libjpeg-turbo/simd/nasm/jsimdext.inc"
} | licence libjpeg-turbo "libjpeg-turbo 2.1"
licence zlib "zlib (Debian's libz-mingw-w64)" </usr/share/doc/libz-mingw-w64/copyright
licence mingw-w64 "MinGW-w64: the C runtime and winpthreads (Debian's mingw-w64-x86-64-dev)" \
  </usr/share/doc/mingw-w64-x86-64-dev/copyright
licence gcc-runtime \
  "GCC's runtime libraries, libgcc and libstdc++ (Debian's gcc-mingw-w64), with the GCC Runtime Library Exception" \
  </usr/share/doc/gcc-mingw-w64-base/copyright

find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f ! -name '*.exe' -exec chmod 0644 {} +
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

mkdir -p dist
rm -f "$zip"
# -X leaves out the owner and the extra time fields; DOS times are local.
(cd "$stage" && find "$top" | LC_ALL=C sort | TZ=UTC zip -X -q -9 -@ "$OLDPWD/$zip")
echo "Wrote $zip"

# The installer's file list: each folder's files after a SetOutPath to it,
# and for the uninstaller the same files and then their folders, deepest
# first. data\settings.ini has rules of its own in installer.nsi.
winpath() { [ "$1" = . ] || printf '\\%s' "${1//\//\\}"; }
files=$PWD/$build/files.nsh
{
  echo '!macro INSTALL_FILES'
  last=
  while IFS= read -r -d '' file; do
    folder=$(dirname "$file")
    if [ "$folder" != "$last" ]; then
      printf '  SetOutPath "$INSTDIR%s"\n' "$(winpath "$folder")"
      last=$folder
    fi
    printf '  File "%s"\n' "$dir/$file"
  done < <(cd "$dir" && find . -type f ! -path ./data/settings.ini -printf '%P\0' | LC_ALL=C sort -z)
  echo '!macroend'
  echo '!macro REMOVE_FILES'
  (cd "$dir" && find . -type f ! -path ./data/settings.ini -printf '%P\0' | LC_ALL=C sort -z) |
    while IFS= read -r -d '' file; do printf '  Delete "$INSTDIR%s"\n' "$(winpath "$file")"; done
  (cd "$dir" && find . -mindepth 1 -type d ! -path ./data -printf '%P\0' | LC_ALL=C sort -rz) |
    while IFS= read -r -d '' folder; do printf '  RMDir "$INSTDIR%s"\n' "$(winpath "$folder")"; done
  echo '!macroend'
} >"$files"
# Warnings fail the build, as they do for the program.
makensis -V2 -WX -DVERSION="$version" -DSTAGE="$dir" -DFILES="$files" -DICON="$PWD/src/platform/window_icon.ico" \
  -DOUTFILE="$PWD/$setup" packaging/windows/installer.nsi
echo "Wrote $setup"
