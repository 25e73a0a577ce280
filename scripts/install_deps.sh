#!/usr/bin/env bash
# Installs the Debian packages one role needs, skipping the apt work when
# they are all there already.
#   run      build the editor and start it (./run.sh)
#   package  the above, and build and check the Debian package (./package.sh)
#   test     all of the above, and the tests, fuzzers and asset tools (./test.sh)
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
test=(
  googletest libgtest-dev libbenchmark-dev xvfb xdotool
  # the e2e harness counts the program window's presented frames
  libxdamage-dev
  # fuzzers (tests/fuzz): clang with libFuzzer and the sanitizer runtimes
  clang-14 libclang-rt-14-dev
  # asset generators (tools/) and the asset check
  python3 python3-pil console-setup-linux fonts-dejavu-core
)

case "${1:-}" in
  run) packages=("${run[@]}") ;;
  package) packages=("${run[@]}" "${package[@]}") ;;
  test) packages=("${run[@]}" "${package[@]}" "${test[@]}") ;;
  *)
    echo "usage: $0 run|package|test" >&2
    exit 2
    ;;
esac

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
