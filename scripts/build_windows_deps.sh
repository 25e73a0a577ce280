#!/usr/bin/env bash
# Builds the libraries the Windows editor links statically, from Debian's
# source packages, for x86_64-w64-mingw32: libpng, libjpeg-turbo, the game
# library with its PNG and JPEG add-ons, GoogleTest for the tests and Google
# Benchmark for tests/bench/frame_bench. They go into build-win-deps/prefix
# (or the folder given), which is reused as long as the sources, our patches
# and this script are the same.
#   scripts/build_windows_deps.sh [prefix]
# Needs what install_deps.sh windows installs (the deb-src line included).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

prefix=$(realpath -m "${1:-build-win-deps/prefix}")
work=$(dirname "$prefix")/work
toolchain=$root/cmake/mingw-w64-x86_64.cmake
patches=$root/packaging/windows/patches
jobs=$(nproc)

# The upstream versions the editor is built and tested with; Debian's
# revision (security fixes) is whatever the archive has now.
declare -A upstream=([libpng1.6]=1.6.39 [libjpeg-turbo]=2.1.5 [allegro4.4]=4.4.3.1 [benchmark]=1.7.1)

mkdir -p "$work"
cd "$work"

# What is there already is reused only if it was made from the same inputs.
stamp_of_inputs() {
  {
    for package in libpng1.6 libjpeg-turbo allegro4.4 benchmark; do
      apt-cache showsrc --only-source "$package" | sed -n 's/^Version: //p' | sort -V | tail -n1
    done
    dpkg-query -W -f='${Version}\n' googletest g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
    cat "$toolchain" "$root/scripts/build_windows_deps.sh" "$patches"/*.patch | sha256sum
  } | sha256sum | cut -d' ' -f1
}
stamp=$(stamp_of_inputs)
if [ -f "$prefix/.inputs" ] && [ "$(cat "$prefix/.inputs")" = "$stamp" ]; then
  echo "Windows libraries: up to date in $prefix"
  exit 0
fi
rm -rf "$prefix" src build
mkdir -p src build

# apt checks each file against the signed Release file's checksums.
(cd src && apt-get source --download-only -qq libpng1.6 libjpeg-turbo allegro4.4 benchmark 2>&1 |
  grep -v "unsandboxed" || true)

unpack() {  # package [--skip-patches]: unpacks the .dsc into src/<package>
  local package=$1
  shift
  local dsc
  dsc=$(ls src/"${package}"_*.dsc | sort -V | tail -n1)
  local version=${dsc##*_}
  version=${version%.dsc}
  version=${version#*:}
  version=${version%-*}
  if [ "$version" != "${upstream[$package]}" ]; then
    echo "$package is $version in the archive; the editor is built with ${upstream[$package]}" >&2
    exit 1
  fi
  dpkg-source -q --no-check "$@" -x "$dsc" "src/$package" >/dev/null
}

cmake_build() {  # name source-dir cmake-args...: configures, builds, installs
  local name=$1 source=$2
  shift 2
  echo "Windows libraries: building $name"
  cmake -S "$source" -B "build/$name" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DWINDOWS_DEPS_PREFIX="$prefix" "$@" >"build/$name.log" 2>&1 ||
    { tail -n 30 "build/$name.log" >&2; exit 1; }
  cmake --build "build/$name" -j"$jobs" >>"build/$name.log" 2>&1 || { tail -n 30 "build/$name.log" >&2; exit 1; }
  cmake --install "build/$name" >>"build/$name.log" 2>&1 || { tail -n 30 "build/$name.log" >&2; exit 1; }
}

# libpng and libjpeg-turbo with Debian's patches, which carry its security
# fixes.
unpack libpng1.6
cmake_build libpng src/libpng1.6 -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include
unpack libjpeg-turbo
cmake_build libjpeg-turbo src/libjpeg-turbo -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF

# The game library without Debian's patches: they fit its Linux packaging
# (one of them makes the add-ons shared, which a static build cannot use),
# and none touches the Windows code. Ours follow, each saying why.
unpack allegro4.4 --skip-patches
for patch in "$patches"/allegro-*.patch; do
  patch -s -p1 -d src/allegro4.4 <"$patch"
done
cmake_build allegro src/allegro4.4 -DSHARED=OFF -DWANT_ALLEGROGL=OFF -DWANT_LOGG=OFF -DWANT_LOADPNG=ON \
  -DWANT_JPGALLEG=ON -DWANT_EXAMPLES=OFF -DWANT_TOOLS=OFF -DWANT_TESTS=OFF -DWANT_DOCS=OFF \
  -DPNG_LIBRARY="$prefix/lib/libpng.a" -DPNG_PNG_INCLUDE_DIR="$prefix/include" \
  -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include

# GoogleTest from the sources Debian's googletest package installs.
cmake_build googletest /usr/src/googletest -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=ON

# Google Benchmark with Debian's patches, for frame_bench under Wine. Its
# version comes from Git tags, which a source package has none of.
unpack benchmark
cmake_build benchmark src/benchmark -DGIT_VERSION="${upstream[benchmark]}" -DBUILD_SHARED_LIBS=OFF \
  -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_LTO=OFF \
  -DBENCHMARK_INSTALL_DOCS=OFF

echo "$stamp" >"$prefix/.inputs"
echo "Windows libraries: built in $prefix"
