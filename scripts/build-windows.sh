#!/usr/bin/env bash
# Builds the Windows program as PE files with MinGW-w64:
#   1. the source packages of the libraries velkview.exe and
#      velkview_thumbs.dll use, fetched with `apt-get source` and cross-built
#      into build/windows-deps/prefix, each once per version (a later run
#      fetches and rebuilds nothing; the sources go once built);
#   2. the PE tree (build/pe: cmake/mingw-w64.cmake, VELK_TREE=pe);
#   3. dist/windows/: the program, the DLL, the fonts and the licence notices.
# --test then runs the PE program and DLL under Wine (scripts/windows-pe-test.sh).
# VELK_PE_JOBS (default 3) jobs build at once.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
run_tests=0
for arg in "$@"; do
  case $arg in
    --test) run_tests=1 ;;
    *) echo "usage: $0 [--test]" >&2; exit 2 ;;
  esac
done
jobs=${VELK_PE_JOBS:-3}
build=${VELK_BUILD_DIR:-$root/build}
deps=$build/windows-deps
prefix=$deps/prefix
dist=$root/dist/windows
host=x86_64-w64-mingw32
mkdir -p "$deps/src" "$deps/stamps" "$deps/logs" "$prefix/bin" "$prefix/lib" "$prefix/include"

# ---- tools ----
tools=(g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev dpkg-dev nasm meson ninja-build
  cmake autoconf automake libtool pkg-config python3 xz-utils)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null | grep -q '^ii' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "build-windows: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}" >"$deps/logs/apt.log" 2>&1 || {
    "${sudo_cmd[@]}" apt-get update >/dev/null
    "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}" >"$deps/logs/apt.log" 2>&1
  }
fi

# ---- source packages ----
# A private apt state: deb-src twins of the machine's own deb entries. The
# security suite serves no source packages here, so the point releases come.
apt_dir=$deps/apt
apt_opts=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o "Dir::State::status=/var/lib/dpkg/status")
write_source_entries() {
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  local out=$apt_dir/sources.list.d/velk-src.sources
  : >"$out"
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    # Deb822 stanzas: keep those of type deb, not the security suite.
    awk 'BEGIN { RS = ""; ORS = "\n\n" } /(^|\n)Types:[^\n]*deb/ && !/-security/' "$f" \
      | sed -E 's/^Types:.*$/Types: deb-src/' >>"$out"
  done
  local list
  for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -e "$list" ] || continue
    grep -E '^deb ' "$list" | grep -v -- '-security' | sed 's/^deb /deb-src /' \
      >>"$apt_dir/sources.list.d/velk-src.list" || true
  done
}
apt_ready=0
apt_update() {
  [ $apt_ready -eq 1 ] && return 0
  write_source_entries
  # Index files newer than a day are reused.
  if [ -z "$(find "$apt_dir/lists" -maxdepth 1 -name '*Sources*' -mmin -1440 2>/dev/null | head -1)" ]; then
    apt-get "${apt_opts[@]}" update >"$deps/logs/apt-update.log" 2>&1 ||
      { echo "build-windows: apt-get update of the source entries failed:" >&2; tail -5 "$deps/logs/apt-update.log" >&2; exit 1; }
  fi
  apt_ready=1
}
source_version() {  # newest version of source package $1
  apt_update
  apt-cache "${apt_opts[@]}" showsrc --only-source "$1" 2>/dev/null | awk '/^Version:/ { print $2 }' | sort -V | tail -1
}
# fetch PKG VERSION: unpacks the source package into $deps/src/PKG-VERSION
# (cached until the library is built); sets $src.
fetch() {
  local pkg=$1 version=$2
  local dir=$deps/src/$pkg-${version//:/_}
  if [ ! -f "$dir/.unpacked" ]; then
    rm -rf "$dir" "$dir.tmp"
    mkdir -p "$dir.tmp"
    (cd "$dir.tmp" && apt-get "${apt_opts[@]}" source --only-source "$pkg=$version" >"$deps/logs/$pkg.fetch.log" 2>&1) ||
      { echo "build-windows: apt-get source $pkg failed" >&2; tail -5 "$deps/logs/$pkg.fetch.log" >&2; exit 1; }
    local tree
    tree=$(find "$dir.tmp" -mindepth 1 -maxdepth 1 -type d | head -1)
    mv "$tree" "$dir"
    rm -rf "$dir.tmp"
    touch "$dir/.unpacked"
  fi
  src=$dir
}

# ---- cross-building ----
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig:/usr/$host/lib/pkgconfig"
export PKG_CONFIG_PATH=
ccache=$(command -v ccache || true)
cc="$host-gcc-posix"
cxx="$host-g++-posix"
toolchain=$root/cmake/mingw-w64.cmake
export VELK_PE_PREFIX=$prefix
# Every library is a static archive, linked into the program and the DLL.
shared_link="-static -Wl,--no-insert-timestamp"
zlib_args=(-DZLIB_LIBRARY=/usr/$host/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$host/include)

cmake_dep() {  # cmake_dep SOURCE_SUBDIR [TARGET] -- CMAKE_ARGS...
  local sub=$1 target=$2
  shift 2
  local bdir=$deps/build/$name
  rm -rf "$bdir"
  cmake -G Ninja -S "$src/$sub" -B "$bdir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVELK_PE_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR="$prefix/lib" \
    -DCMAKE_C_COMPILER_LAUNCHER="$ccache" -DCMAKE_CXX_COMPILER_LAUNCHER="$ccache" \
    -DCMAKE_SHARED_LINKER_FLAGS="$shared_link" -DCMAKE_POLICY_DEFAULT_CMP0074=NEW "$@"
  if [ -n "$target" ]; then
    ninja -C "$bdir" -j "$jobs" "$target"
  else
    ninja -C "$bdir" -j "$jobs"
    ninja -C "$bdir" install
  fi
}
autotools_dep() {  # autotools_dep CONFIGURE_ARGS...
  local bdir=$deps/build/$name
  rm -rf "$bdir"
  mkdir -p "$bdir"
  (cd "$bdir" && CC="${ccache:+$ccache }$cc" CXX="${ccache:+$ccache }$cxx" \
    "$src/configure" --host=$host --prefix="$prefix" --libdir="$prefix/lib" "$@")
  make -C "$bdir" -j "$jobs"
  make -C "$bdir" install
}

recipe_fmtlib() {
  cmake_dep . "" -DFMT_DOC=OFF -DFMT_TEST=OFF -DBUILD_SHARED_LIBS=OFF
}
recipe_bzip2() {  # its own Makefile builds for the host only: the library's files directly
  local bdir=$deps/build/$name f
  rm -rf "$bdir" && mkdir -p "$bdir"
  for f in blocksort huffman crctable randtable compress decompress bzlib; do
    $cc -O2 -D_FILE_OFFSET_BITS=64 -c "$src/$f.c" -o "$bdir/$f.o"
  done
  $host-ar rcs "$prefix/lib/libbz2.a" "$bdir"/*.o
  cp "$src/bzlib.h" "$prefix/include/"
}
recipe_xz-utils() {
  cmake_dep . "" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF
}
recipe_libzstd() {
  cmake_dep build/cmake "" -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON \
    -DZSTD_BUILD_TESTS=OFF -DZSTD_MULTITHREAD_SUPPORT=ON
}
recipe_libdeflate() {  # 1.14 builds with its Makefile
  make -C "$src" clean >/dev/null 2>&1 || true
  make -C "$src" -j "$jobs" CC="$cc" AR="$host-ar" libdeflatestatic.lib
  cp "$src/libdeflatestatic.lib" "$prefix/lib/libdeflate.a"
  cp "$src/libdeflate.h" "$prefix/include/"
  mkdir -p "$prefix/lib/pkgconfig"
  printf 'prefix=%s\nlibdir=${prefix}/lib\nincludedir=${prefix}/include\n\nName: libdeflate\nDescription: DEFLATE library\nVersion: 1.14\nLibs: -L${libdir} -ldeflate\nCflags: -I${includedir}\n' \
    "$prefix" >"$prefix/lib/pkgconfig/libdeflate.pc"
}
recipe_libpng1.6() {
  cmake_dep . "" "${zlib_args[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
}
recipe_libjpeg-turbo() {
  cmake_dep . "" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=ON -DREQUIRE_SIMD=ON \
    -DCMAKE_ASM_NASM_COMPILER=nasm
}
recipe_libwebp() {
  cmake_dep . "" -DBUILD_SHARED_LIBS=OFF -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF \
    -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF \
    -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF -DWEBP_USE_THREAD=ON
}
recipe_lcms2() {
  autotools_dep --disable-shared --enable-static --without-jpeg --without-tiff
}
recipe_brotli() {
  cmake_dep . "" -DBUILD_SHARED_LIBS=OFF -DBROTLI_DISABLE_TESTS=ON
  # 1.0.9 installs its static archives as *-static.a; libjxl links by the plain names.
  local l
  for l in brotlicommon brotlidec brotlienc; do
    if [ -f "$prefix/lib/lib$l-static.a" ]; then cp "$prefix/lib/lib$l-static.a" "$prefix/lib/lib$l.a"; fi
    rm -f "$prefix/lib/lib$l.dll.a" "$prefix/bin/lib$l.dll"
  done
}
recipe_highway() {
  cmake_dep . "" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF -DHWY_ENABLE_TESTS=OFF -DHWY_ENABLE_EXAMPLES=OFF \
    -DHWY_ENABLE_CONTRIB=OFF -DHWY_ENABLE_INSTALL=ON
}
recipe_jpeg-xl() {  # static, its entry points without dllexport (the PE files would export them)
  rm -f "$prefix"/lib/libjxl*.dll.a "$prefix"/bin/libjxl*.dll
  cmake_dep . "" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF -DCMAKE_C_FLAGS=-DJXL_STATIC_DEFINE \
    -DCMAKE_CXX_FLAGS=-DJXL_STATIC_DEFINE -DJPEGXL_FORCE_SYSTEM_BROTLI=ON \
    -DJPEGXL_FORCE_SYSTEM_HWY=ON -DJPEGXL_FORCE_SYSTEM_LCMS2=ON -DJPEGXL_ENABLE_TOOLS=OFF \
    -DJPEGXL_ENABLE_EXAMPLES=OFF -DJPEGXL_ENABLE_MANPAGES=OFF -DJPEGXL_ENABLE_BENCHMARK=OFF \
    -DJPEGXL_ENABLE_JNI=OFF -DJPEGXL_ENABLE_SJPEG=OFF -DJPEGXL_ENABLE_OPENEXR=OFF -DJPEGXL_ENABLE_SKCMS=OFF \
    -DJPEGXL_ENABLE_DOXYGEN=OFF -DJPEGXL_ENABLE_PLUGINS=OFF -DJPEGXL_BUNDLE_LIBPNG=OFF \
    -DJPEGXL_ENABLE_VIEWERS=OFF -DJPEGXL_ENABLE_TCMALLOC=OFF -DJPEGXL_ENABLE_COVERAGE=OFF \
    -DJPEGXL_STATIC=OFF -DJPEGXL_WARNINGS_AS_ERRORS=OFF
}
recipe_openjpeg2() {
  cmake_dep . "" -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_CODEC=OFF -DBUILD_TESTING=OFF
}
recipe_imath() {
  cmake_dep . "" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF -DPYTHON=OFF
}
recipe_openexr() {  # only the C core is opened
  cmake_dep . OpenEXRCore "${zlib_args[@]}" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF \
    -DOPENEXR_BUILD_TOOLS=OFF -DOPENEXR_INSTALL_EXAMPLES=OFF -DOPENEXR_INSTALL_TOOLS=OFF \
    -DOPENEXR_INSTALL_PKG_CONFIG=OFF -DImath_DIR="$prefix/lib/cmake/Imath"
  local bdir=$deps/build/$name
  cp "$(find "$bdir" -name 'libOpenEXRCore*.a' | head -1)" "$prefix/lib/libOpenEXRCore.a"
  mkdir -p "$prefix/include/OpenEXR"
  cp "$src"/src/lib/OpenEXRCore/openexr*.h "$prefix/include/OpenEXR/"
  find "$bdir" -name 'OpenEXRConfig*.h' -exec cp {} "$prefix/include/OpenEXR/" \;
}
recipe_dav1d() {
  local bdir=$deps/build/$name cross=$deps/build/meson-cross.ini
  mkdir -p "$deps/build"
  cat >"$cross" <<EOF
[binaries]
c = [$( [ -n "$ccache" ] && printf "'%s', " "$ccache")'$cc']
ar = '$host-ar'
strip = '$host-strip'
windres = '$host-windres'
nasm = 'nasm'
[built-in options]
c_link_args = ['-static', '-Wl,--no-insert-timestamp']
[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF
  rm -rf "$bdir"
  meson setup "$bdir" "$src" --cross-file "$cross" --prefix "$prefix" --libdir lib --buildtype release \
    -Ddefault_library=static -Denable_tools=false -Denable_tests=false -Denable_examples=false
  ninja -C "$bdir" -j "$jobs"
  ninja -C "$bdir" install
}
recipe_libarchive() {
  cmake_dep . archive_static "${zlib_args[@]}" -DENABLE_OPENSSL=OFF -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF \
    -DENABLE_LZ4=OFF -DENABLE_LZO=OFF -DENABLE_LIBB2=OFF -DENABLE_ICONV=OFF -DENABLE_TEST=OFF \
    -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF -DENABLE_ACL=OFF -DENABLE_XATTR=OFF \
    -DENABLE_NETTLE=OFF -DENABLE_MBEDTLS=OFF -DENABLE_CNG=OFF -DENABLE_ZSTD=ON -DENABLE_LZMA=ON -DENABLE_BZip2=ON \
    -DBZIP2_LIBRARIES="$prefix/lib/libbz2.a" -DBZIP2_INCLUDE_DIR="$prefix/include" \
    -DLIBLZMA_LIBRARY="$prefix/lib/liblzma.a" -DLIBLZMA_INCLUDE_DIR="$prefix/include" \
    -DZSTD_LIBRARY="$prefix/lib/libzstd.a" -DZSTD_INCLUDE_DIR="$prefix/include" -DCMAKE_C_FLAGS=-DLZMA_API_STATIC \
    -DZLIB_WINAPI_EXITCODE=1 -DZLIB_WINAPI_EXITCODE__TRYRUN_OUTPUT=
  local bdir=$deps/build/$name
  cp "$(find "$bdir" -name 'libarchive_static.a' | head -1)" "$prefix/lib/libarchive.a"
  cp "$src"/libarchive/archive.h "$src"/libarchive/archive_entry.h "$prefix/include/"
}
recipe_openssl() {  # libcrypto only
  local bdir=$deps/build/$name
  rm -rf "$bdir" && mkdir -p "$bdir"
  (cd "$bdir" && CC="${ccache:+$ccache }$cc" AR=$host-ar RANLIB=$host-ranlib RC=$host-windres "$src/Configure" mingw64 \
    no-shared no-tests --prefix="$prefix" --libdir=lib)
  make -C "$bdir" -j "$jobs" build_generated
  make -C "$bdir" -j "$jobs" libcrypto.a
  cp "$bdir"/libcrypto.a "$prefix/lib/"
  mkdir -p "$prefix/include/openssl"
  cp "$src"/include/openssl/*.h "$bdir"/include/openssl/*.h "$prefix/include/openssl/"
}
recipe_icu() {  # the host's tools first, then the static libraries with its data
  local native=$deps/build/icu-native bdir=$deps/build/$name
  rm -rf "$native" "$bdir" && mkdir -p "$native" "$bdir"
  (cd "$native" && CC="${ccache:+$ccache }gcc" CXX="${ccache:+$ccache }g++" "$src/source/configure" \
    --disable-tests --disable-samples --disable-extras --disable-icuio --disable-layoutex)
  make -C "$native" -j "$jobs"
  (cd "$bdir" && CC="${ccache:+$ccache }$cc" CXX="${ccache:+$ccache }$cxx" "$src/source/configure" \
    --host=$host --prefix="$prefix" --libdir="$prefix/lib" --with-cross-build="$native" --enable-static \
    --disable-shared --disable-tests --disable-samples --disable-extras --disable-tools --disable-icuio \
    --disable-layoutex --with-data-packaging=static CPPFLAGS=-DU_STATIC_IMPLEMENTATION)
  make -C "$bdir" -j "$jobs"
  make -C "$bdir" install
  rm -rf "$native"
}

# Package, recipe revision. A changed revision builds that library again.
libraries=(
  "fmtlib 1" "bzip2 1" "xz-utils 1" "libzstd 1" "libdeflate 1" "libpng1.6 1" "libjpeg-turbo 1" "libwebp 1"
  "lcms2 1" "brotli 1" "highway 1" "jpeg-xl 2" "openjpeg2 2" "imath 1" "openexr 2" "dav1d 2"
  "libarchive 2" "openssl 2" "icu 1"
)
versions=$deps/versions.tsv
: >"$versions.new"
for entry in "${libraries[@]}"; do
  read -r name revision <<<"$entry"
  src_version=$(source_version "$name")
  [ -n "$src_version" ] || { echo "build-windows: no source package $name" >&2; exit 1; }
  stamp=$deps/stamps/$name-${src_version//:/_}-r$revision
  printf '%s\t%s\n' "$name" "$src_version" >>"$versions.new"
  [ -f "$stamp" ] && continue
  fetch "$name" "$src_version"
  echo "build-windows: building $name $src_version"
  start=$(date +%s)
  set +e
  (set -e; "recipe_$name") >"$deps/logs/$name.log" 2>&1
  status=$?
  set -e
  if [ $status -ne 0 ]; then
    echo "build-windows: $name failed; see $deps/logs/$name.log" >&2
    tail -20 "$deps/logs/$name.log" >&2
    exit 1
  fi
  # Only the installed prefix stays.
  rm -rf "$deps/build/$name" "$src"
  rm -f "$deps/stamps/$name"-*
  touch "$stamp"
  echo "build-windows: $name built in $(( $(date +%s) - start )) s"
done
mv "$versions.new" "$versions"

# ---- the PE tree ----
pe=$build/pe
echo "build-windows: building velkview.exe and velkview_thumbs.dll"
cmake -G Ninja -S "$root" -B "$pe" -DVELK_TREE=pe -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVELK_PE_PREFIX="$prefix" \
  >"$deps/logs/pe-configure.log" 2>&1 || { tail -20 "$deps/logs/pe-configure.log" >&2; exit 1; }
ninja -C "$pe" -j "$jobs" velkview velkview_thumbs

# ---- dist/windows: what a user gets ----
# The program and the DLL (MinGW's runtime and every library linked in), the
# interface fonts (fonts/, from setup.sh's folder when it has them) and the licence
# notices with the versions of the libraries built in.
rm -rf "$dist.tmp"
mkdir -p "$dist.tmp/fonts" "$dist.tmp/notices"
$host-strip -o "$dist.tmp/velkview.exe" "$pe/app/win/velkview.exe"
$host-strip -o "$dist.tmp/velkview_thumbs.dll" "$pe/thumbs/velkview_thumbs.dll"
for font in "${VELK_TOOLS:-/opt/velk-tools}"/pretendard-*/Pretendard-*.otf; do
  if [ -e "$font" ]; then cp "$font" "$dist.tmp/fonts/"; fi
done
cp -r "$root/third_party/notices/." "$dist.tmp/notices/"
cp "$versions" "$dist.tmp/notices/windows-libraries.tsv"
rm -rf "$dist"
mkdir -p "$(dirname "$dist")"
mv "$dist.tmp" "$dist"

# Every import is Windows' own or a DLL of the folder: no MinGW runtime.
for pe_file in "$dist"/*.exe "$dist"/*.dll; do
  for import in $($host-objdump -p "$pe_file" | awk '/DLL Name:/ { print $3 }'); do
    [ -e "$dist/$import" ] && continue
    case ${import,,} in
      lib*|*mingw*|*pthread*|*gcc*|*stdc++*)
        echo "build-windows: $(basename "$pe_file") imports $import, which is not in $dist" >&2
        exit 1 ;;
    esac
  done
done
echo "build-windows: $dist is ready"
file "$dist/velkview.exe" "$dist/velkview_thumbs.dll"

if [ $run_tests -eq 1 ]; then
  exec bash "$root/scripts/windows-pe-test.sh" "$dist"
fi
