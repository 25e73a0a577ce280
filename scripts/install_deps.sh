#!/usr/bin/env bash
# Installs the Debian packages one role needs, skipping the apt work when
# they are all there already.
#   run      build the editor and start it (./run.sh)
#   package  the above, and build and check the Debian package (./package.sh)
#   windows  build the Windows packages (./package.sh windows): the MinGW-w64
#            cross compiler, the libraries' Debian sources (a deb-src line is
#            added for them) and NSIS
#   test     all of the above, and the tests, fuzzers and asset tools, and
#            Wine to run the Windows tests (./test.sh)
#   fixtures the writers of the BMP test fixtures
#            (tests/unit/bmp_from_tools/make_bmp_from_tools.sh)
set -euo pipefail

run=(
  build-essential cmake pkg-config
  liballegro4-dev libloadpng4-dev libjpgalleg4-dev libx11-dev libxtst-dev
  libpng-dev libjpeg62-turbo-dev zlib1g-dev
  # the sound library's error handler, to keep a start without a sound device quiet
  libasound2-dev
  # xmessage shows fatal errors under X, xdpyinfo lets run.sh check the display
  x11-utils
)
package=(
  dpkg-dev lintian desktop-file-utils
)
windows=(
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
  # building libpng, libjpeg-turbo (its SIMD code) and the game library from source
  dpkg-dev patch nasm cmake
  # GoogleTest's sources, cross-built for the Windows unit tests
  googletest
  # the installer and the zip
  nsis zip
)
test=(
  googletest libgtest-dev libbenchmark-dev xvfb xdotool
  # the e2e harness counts the program window's presented frames
  libxdamage-dev
  # fuzzers (tests/fuzz): clang with libFuzzer and the sanitizer runtimes
  clang-14 libclang-rt-14-dev
  # asset generators (tools/) and the asset check
  python3 python3-pil console-setup-linux fonts-dejavu-core
  # the Windows build's tests run under Wine (64-bit only)
  wine64
)

fixtures=(python3 python3-pil imagemagick graphicsmagick gimp)

case "${1:-}" in
  run) packages=("${run[@]}") ;;
  package) packages=("${run[@]}" "${package[@]}") ;;
  windows) packages=("${windows[@]}") ;;
  fixtures) packages=("${fixtures[@]}") ;;
  test) packages=("${run[@]}" "${package[@]}" "${windows[@]}" "${test[@]}") ;;
  *)
    echo "usage: $0 run|package|windows|test|fixtures" >&2
    exit 2
    ;;
esac

# The Windows libraries are built from Debian's source packages, which apt
# fetches only with a deb-src line for the archive the machine already uses.
source_list=/etc/apt/sources.list.d/brindlewick-deb-src.sources
needs_sources=false
if [ "${1:-}" = windows ] || [ "${1:-}" = test ]; then
  apt-get indextargets --format '$(IDENTIFIER)' 2>/dev/null | grep -qx Sources || needs_sources=true
fi
if $needs_sources; then
  echo "Adding $source_list for the Debian source packages"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  # The same archives and suites as the binary packages, with their keys.
  sed -n '/^Types: deb$/,/^$/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | sed 's/^Types: deb$/Types: deb-src/' |
    $sudo_cmd tee "$source_list" >/dev/null
  if ! grep -q '^Types: deb-src' "$source_list"; then
    # A classic sources.list instead.
    grep -h '^deb ' /etc/apt/sources.list 2>/dev/null | sed 's/^deb /deb-src /' | $sudo_cmd tee "${source_list%.sources}.list" >/dev/null
    $sudo_cmd rm -f "$source_list"
  fi
  $sudo_cmd apt-get update
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y "${missing[@]}"
fi
