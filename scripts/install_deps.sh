#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need,
# skipping the apt work when everything is already there.
set -euo pipefail

packages=(
  # build
  build-essential cmake pkg-config
  liballegro4-dev libloadpng4-dev libjpgalleg4-dev libx11-dev libxtst-dev
  libpng-dev libjpeg62-turbo-dev zlib1g-dev
  # the sound library's error handler, to keep a start without a sound device quiet
  libasound2-dev
  # run time: xmessage shows fatal errors under X, xdpyinfo checks the display
  x11-utils
  # tests
  googletest libgtest-dev libbenchmark-dev xvfb xdotool
  # the e2e harness counts the program window's presented frames
  libxdamage-dev
  # fuzzers (tests/fuzz): clang with libFuzzer and the sanitizer runtimes
  clang-14 libclang-rt-14-dev
  # asset generators (tools/) and the asset check
  python3 python3-pil console-setup-linux fonts-dejavu-core
  # the Debian package (package.sh) and its checks
  dpkg-dev lintian desktop-file-utils
)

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
