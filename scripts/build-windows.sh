#!/usr/bin/env bash
# Cross-builds linkapply.exe, cmyklink.exe, linkinfo.exe and linkconvert.exe for 64-bit Windows
# with mingw-w64, as static console programs that import only DLLs that come
# with Windows, into build-windows/.
#
#   scripts/build-windows.sh            the four programs
#   scripts/build-windows.sh --tests    and the tests (run under wine by
#                                       scripts/test-windows.sh)
#
# Installs the Debian packages that are missing, then builds, once, libtiff
# for the target from Debian's own source (the upstream tarball of the
# libtiff-dev version, checked against Debian's signed source index) with the
# codecs that Debian's zlib, libjpeg-turbo and libzstd sources give it: LZW,
# PackBits and the other built-in ones, Deflate, JPEG and ZSTD; and Little
# CMS from Debian's lcms2 source in the same way. Everything built lands in
# build-windows/; a second run only rebuilds what changed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

WITH_TESTS=OFF
for arg in "$@"; do
    case "$arg" in
    --tests) WITH_TESTS=ON ;;
    *)
        echo "Usage: $0 [--tests]" >&2
        exit 2
        ;;
    esac
done

ensure_packages "${WINDOWS_PACKAGES[@]}" libcli11-dev nlohmann-json3-dev libtomlplusplus-dev
use_build_wine_prefix

OUT="$ROOT/build-windows"
DEPS="$OUT/deps"
PREFIX="$DEPS/prefix"
TOOLCHAIN="$ROOT/cmake/mingw-w64-x86_64.cmake"
TRIPLET=x86_64-w64-mingw32
mkdir -p "$DEPS/src" "$PREFIX"

# The libraries and the Debian source packages they come from, at the
# versions Debian 12 links the Linux build with.
TIFF_TARBALL=tiff_4.5.0.orig.tar.bz2
ZLIB_TARBALL=zlib_1.2.13.dfsg.orig.tar.bz2
JPEG_TARBALL=libjpeg-turbo_2.1.5.orig.tar.gz
ZSTD_TARBALL=libzstd_1.5.4+dfsg2.orig.tar.xz
LCMS_TARBALL=lcms2_2.14.orig.tar.gz
# libtiff is built again when the codecs it is built with change.
TIFF_BUILD="$TIFF_TARBALL+$ZSTD_TARBALL"

# Debian's source index, in a private apt state under build-windows/ so the
# machine's own package lists stay as they are. apt checks the index against
# the archive's signed Release file.
APT_DIR="$DEPS/apt"
apt_private() {
    local tool="$1"
    shift
    "$tool" -o Dir::Etc::SourceList="$APT_DIR/sources.list" -o Dir::Etc::SourceParts=/nonexistent \
        -o Dir::State::Lists="$APT_DIR/lists" -o Dir::Cache="$APT_DIR/cache" \
        -o Dir::State::status=/var/lib/dpkg/status -o APT::Get::List-Cleanup=0 "$@"
}
source_index_ready=""
ensure_source_index() {
    if [ -n "$source_index_ready" ]; then
        return 0
    fi
    mkdir -p "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial"
    cat >"$APT_DIR/sources.list" <<'EOF'
deb-src http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian bookworm-updates main
deb-src http://deb.debian.org/debian-security bookworm-security main
EOF
    echo "Reading Debian's source index"
    apt_private apt-get update -qq
    source_index_ready=1
}

# fetch_source PACKAGE TARBALL: puts Debian's upstream tarball of PACKAGE into
# deps/src/, its SHA-256 checked against the source index.
fetch_source() {
    local package="$1" tarball="$2"
    local target="$DEPS/src/$tarball"
    if [ -f "$target" ]; then
        return 0
    fi
    ensure_source_index
    local record sha directory
    record="$(apt_private apt-cache showsrc "$package")"
    sha="$(printf '%s\n' "$record" | awk -v f="$tarball" '$3 == f && length($1) == 64 { print $1; exit }')"
    if [ -z "$sha" ]; then
        echo "$tarball is not in Debian's source index for $package" >&2
        return 1
    fi
    # The upstream tarball is the same in every pool that lists it; the main
    # archive's pool is tried first.
    for directory in $(printf '%s\n' "$record" | awk '/^Directory:/ { print $2 }' | sort -u); do
        local base=http://deb.debian.org/debian
        case "$directory" in pool/updates/*) base=http://deb.debian.org/debian-security ;; esac
        echo "Fetching $tarball (sha256 $sha)"
        if /usr/lib/apt/apt-helper -o APT::Sandbox::User=root download-file "$base/$directory/$tarball" "$target.part" "SHA256:$sha" >/dev/null; then
            mv "$target.part" "$target"
            return 0
        fi
    done
    rm -f "$target.part"
    echo "Could not fetch $tarball" >&2
    return 1
}

# unpack TARBALL DIR: a fresh copy of the tarball's top folder at DIR.
unpack() {
    local tarball="$1" dir="$2"
    rm -rf "$dir" "$dir.tmp"
    mkdir -p "$dir.tmp"
    tar -xf "$DEPS/src/$tarball" -C "$dir.tmp" --strip-components=1
    mv "$dir.tmp" "$dir"
}

# unpack_patched PACKAGE TARBALL DIR: unpack, then Debian's own patches of
# the package applied in the order of its series, as Debian builds it: the
# security fixes the Linux build's libraries carry. The newest Debian
# revision of the tarball's upstream version is taken; where a mirror lacks
# it, the newest one it has.
unpack_patched() {
    local package="$1" tarball="$2" dir="$3"
    unpack "$tarball" "$dir"
    ensure_source_index
    local upstream="${tarball#"${package}"_}"
    upstream="${upstream%.orig.tar.*}"
    local revisions revision applied=""
    revisions="$(apt_private apt-cache showsrc "$package" |
        awk -v start="${package}_${upstream}-" '$3 ~ /\.debian\.tar\.xz$/ && index($3, start) == 1 { print $3 }' |
        sort -u -V -r)"
    for revision in $revisions; do
        if fetch_source "$package" "$revision" 2>/dev/null; then
            applied="$revision"
            break
        fi
    done
    if [ -z "$applied" ]; then
        echo "No Debian patches of $package $upstream could be fetched" >&2
        return 1
    fi
    tar -xf "$DEPS/src/$applied" -C "$dir"
    local name options
    if [ -f "$dir/debian/patches/series" ]; then
        while read -r name options; do
            [ -n "$name" ] || continue
            # shellcheck disable=SC2086  # a series line's options are words
            patch -d "$dir" ${options:--p1} --batch --forward --silent -i "debian/patches/$name" >/dev/null || {
                echo "$applied: $name does not apply to $tarball" >&2
                return 1
            }
        done < <(sed -e 's/#.*//' "$dir/debian/patches/series")
    fi
    echo "  with the patches of $applied"
    printf '%s\n' "$applied" >>"$PREFIX/debian-patches.txt"
}

# Each library is built once; its stamp names the tarball, so a new version
# is built again. A new Debian revision is taken by a fresh build folder.
built() { [ -f "$PREFIX/.built-$1+debian" ]; }
mark_built() { touch "$PREFIX/.built-$1+debian"; }

cmake_target_library() {
    local src="$1" build="$2"
    shift 2
    cmake -S "$src" -B "$build" -G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DLINK_WINDOWS_PREFIX="$PREFIX" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_INSTALL_LIBDIR=lib \
        -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
    cmake --build "$build" -j "$JOBS" >/dev/null
    cmake --install "$build" >/dev/null
}

if ! built "$ZLIB_TARBALL"; then
    fetch_source zlib "$ZLIB_TARBALL"
    echo "Building zlib for Windows"
    unpack_patched zlib "$ZLIB_TARBALL" "$DEPS/zlib"
    # Only the static library; its CMake build names it zlibstatic on Windows.
    cmake -S "$DEPS/zlib" -B "$DEPS/zlib-build" -G Ninja -Wno-dev -Wno-deprecated -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$DEPS/zlib-build" -j "$JOBS" --target zlibstatic >/dev/null
    mkdir -p "$PREFIX/include" "$PREFIX/lib"
    cp "$DEPS/zlib/zlib.h" "$DEPS/zlib-build/zconf.h" "$PREFIX/include/"
    cp "$DEPS/zlib-build/libzlibstatic.a" "$PREFIX/lib/libz.a"
    mark_built "$ZLIB_TARBALL"
fi

if ! built "$JPEG_TARBALL"; then
    fetch_source libjpeg-turbo "$JPEG_TARBALL"
    echo "Building libjpeg-turbo for Windows"
    unpack_patched libjpeg-turbo "$JPEG_TARBALL" "$DEPS/libjpeg-turbo"
    # The static library alone, without the SIMD code, which would need an
    # assembler: the C code decodes to the same pixels.
    cmake -S "$DEPS/libjpeg-turbo" -B "$DEPS/libjpeg-turbo-build" -G Ninja -Wno-dev \
        -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$PREFIX" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF >/dev/null
    cmake --build "$DEPS/libjpeg-turbo-build" -j "$JOBS" --target jpeg-static >/dev/null
    mkdir -p "$PREFIX/include" "$PREFIX/lib"
    cp "$DEPS/libjpeg-turbo/jpeglib.h" "$DEPS/libjpeg-turbo/jmorecfg.h" "$DEPS/libjpeg-turbo/jerror.h" \
        "$DEPS/libjpeg-turbo-build/jconfig.h" "$PREFIX/include/"
    cp "$DEPS/libjpeg-turbo-build/libjpeg.a" "$PREFIX/lib/"
    mark_built "$JPEG_TARBALL"
fi

if ! built "$ZSTD_TARBALL"; then
    fetch_source libzstd "$ZSTD_TARBALL"
    echo "Building libzstd for Windows"
    unpack_patched libzstd "$ZSTD_TARBALL" "$DEPS/zstd"
    # The static library alone, single-threaded (libtiff codes one strip per
    # call; the programs' threads code strips side by side).
    cmake -S "$DEPS/zstd/build/cmake" -B "$DEPS/zstd-build" -G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
        -DCMAKE_BUILD_TYPE=Release -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_PROGRAMS=OFF \
        -DZSTD_BUILD_TESTS=OFF -DZSTD_BUILD_CONTRIB=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF -DZSTD_LEGACY_SUPPORT=OFF \
        >/dev/null
    cmake --build "$DEPS/zstd-build" -j "$JOBS" --target libzstd_static >/dev/null
    mkdir -p "$PREFIX/include" "$PREFIX/lib"
    cp "$DEPS/zstd/lib/zstd.h" "$DEPS/zstd/lib/zstd_errors.h" "$DEPS/zstd/lib/zdict.h" "$PREFIX/include/"
    cp "$DEPS/zstd-build/lib/libzstd.a" "$PREFIX/lib/"
    mark_built "$ZSTD_TARBALL"
fi

if ! built "$TIFF_BUILD"; then
    fetch_source tiff "$TIFF_TARBALL"
    echo "Building libtiff for Windows"
    unpack_patched tiff "$TIFF_TARBALL" "$DEPS/tiff"
    rm -rf "$DEPS/tiff-build"
    cmake_target_library "$DEPS/tiff" "$DEPS/tiff-build" \
        -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dcxx=OFF \
        -Dzlib=ON -Djpeg=ON -Dold-jpeg=ON -Dpixarlog=ON -Dzstd=ON \
        -Djbig=OFF -Dlzma=OFF -Dwebp=OFF -Dlerc=OFF -Dlibdeflate=OFF -Djpeg12=OFF
    # A libtiff without ZSTD would read ZSTD images as damaged: stop here.
    grep -q '^#define ZSTD_SUPPORT 1' "$DEPS/tiff-build/libtiff/tif_config.h" || {
        echo "libtiff for Windows was configured without ZSTD" >&2
        exit 1
    }
    mark_built "$TIFF_BUILD"
fi

if ! built "$LCMS_TARBALL"; then
    fetch_source lcms2 "$LCMS_TARBALL"
    echo "Building Little CMS for Windows"
    unpack_patched lcms2 "$LCMS_TARBALL" "$DEPS/lcms2"
    # The library is the C files of src/ and needs no configuration header,
    # so a small CMake project of our own compiles them into a static archive
    # with the toolchain's compiler; lcms2's utilities, and the JPEG and TIFF
    # libraries they would need, stay out. CMS_DLL stays undefined, so that
    # lcms2.h declares plain functions rather than DLL imports. On Windows
    # the library locks with critical sections (kernel32), not pthreads.
    cat >"$DEPS/lcms2/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.13)
project(lcms2 C)
include(GNUInstallDirs)
file(GLOB sources ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
add_library(lcms2 STATIC ${sources})
target_include_directories(lcms2 PRIVATE include)
install(TARGETS lcms2 ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES include/lcms2.h include/lcms2_plugin.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
EOF
    rm -rf "$DEPS/lcms2-build"
    cmake_target_library "$DEPS/lcms2" "$DEPS/lcms2-build"
    mark_built "$LCMS_TARBALL"
fi

if [ "$WITH_TESTS" = ON ] && ! built googletest; then
    echo "Building GoogleTest for Windows"
    # Debian's GoogleTest sources, without the mocking library the tests do
    # not use.
    cmake_target_library /usr/src/googletest "$DEPS/googletest-build" -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=ON
    mark_built googletest
fi

if [ "$WITH_TESTS" = ON ]; then
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        # Made once, before the build runs test programs to list their tests.
        echo "Making the wine prefix $WINEPREFIX"
        wineboot -i >/dev/null 2>&1
        wineserver -w
    fi
    # The build lists the tests of every test program under wine: one wine
    # server for all of them, stopped when the build is done.
    start_wine_server
fi

# The header-only libraries (CLI11, nlohmann-json, toml++) are the same for every
# target: Debian's copies go into the prefix, where the toolchain looks for
# headers, so that the system's include folder never enters the cross-build.
mkdir -p "$PREFIX/include"
# Copied only when they differ, so that a second build rebuilds nothing.
for headers in CLI nlohmann toml++; do
    if ! diff -rq "/usr/include/$headers" "$PREFIX/include/$headers" >/dev/null 2>&1; then
        rm -rf "$PREFIX/include/$headers"
        cp -rp "/usr/include/$headers" "$PREFIX/include/$headers"
    fi
done

echo "== Windows build (mingw-w64) =="
cmake -S "$ROOT" -B "$OUT" -G Ninja -DLINK_WERROR=ON -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DLINK_WINDOWS_PREFIX="$PREFIX" -DLINK_WINE_PREFIX="$WINEPREFIX" \
    -DLINK_TIFF_CODEC_LIBRARIES="$PREFIX/lib/libjpeg.a;$PREFIX/lib/libz.a;$PREFIX/lib/libzstd.a" \
    -DLINK_BUILD_TESTS="$WITH_TESTS" >/dev/null
cmake --build "$OUT" -j "$JOBS"

# Self-contained: every DLL the programs import is part of Windows.
for program in linkapply cmyklink linkinfo linkconvert; do
    exe="$OUT/$program/$program.exe"
    imports="$("$TRIPLET-objdump" -p "$exe" | awk '/DLL Name:/ { print tolower($3) }')"
    for dll in $imports; do
        case "$dll" in
        kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | shell32.dll | ws2_32.dll | ucrtbase.dll | api-ms-win-*) ;;
        *)
            echo "$exe imports $dll, which Windows does not have" >&2
            exit 1
            ;;
        esac
    done
    echo "$exe: imports $(echo $imports | tr ' ' ',')"
done
