# Shared by the set-up scripts: package installation and the project builds.
# Sourced, not run.

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc 2>/dev/null || echo 2)"

# Installs, with apt-get, those of the named Debian packages that are missing.
# The package lists are refreshed once, and only when something is missing.
ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    if [ "${#missing[@]}" -eq 0 ]; then
        return 0
    fi
    echo "Installing: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    export DEBIAN_FRONTEND=noninteractive
    if [ -z "${LINK_APT_UPDATED:-}" ]; then
        $sudo apt-get update -qq
        export LINK_APT_UPDATED=1
    fi
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# What building and running the programs needs (CLI11, nlohmann-json and
# toml++ are header-only: linkconvert's command line, report and watch
# configuration; Little CMS builds links from profiles), and the Python
# module (pybind11, Python's headers, numpy).
BUILD_PACKAGES=(g++ cmake ninja-build libtiff-dev libgtest-dev libcli11-dev nlohmann-json3-dev libtomlplusplus-dev
    liblcms2-dev pybind11-dev python3-dev python3-numpy)
# What the full test suite needs beyond that: clang for the sanitizer build,
# the independent colour tools and profiles of the cross-check, Argyll and
# icc-profiles-free, whose colprof and press characterisation data make the
# CMYK press profile of the links built from profiles, libtiff's
# tiffcp, which decodes JPEG inputs for comparison, Google Benchmark for the
# kernel benchmarks, Chromium, which renders linkinfo's HTML report, groff,
# which checks that the manual pages render, and exiftool, which validates the
# metadata linkconvert carries, pytest, which runs the Python module's tests,
# and pkg-config, with which a test builds a C program against the installed
# library.
TEST_PACKAGES=(clang libclang-rt-14-dev liblcms2-utils libtiff-tools colord-data libgs-common libbenchmark-dev chromium
    groff-base libimage-exiftool-perl argyll icc-profiles-free python3-pytest pkg-config)

# What scripts/build-packages.sh needs to make Debian packages: dpkg-shlibdeps
# (dpkg-dev), which names the library packages a package depends on, and
# file, with which CPack finds the files it asks about.
PACKAGING_PACKAGES=(dpkg-dev file)

# What the Windows cross-build needs (scripts/build-windows.sh): mingw-w64's
# C and C++ compilers in the posix threads flavour, which std::thread needs,
# tar's helpers (bzip2, xz) and make for the libraries built from Debian's sources, and
# wine to run the Windows tests.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix cmake ninja-build make bzip2 xz-utils wine wine64 patch)

# Wine runs the Windows tests in a prefix inside build-windows/, never in the
# user's ~/.wine; it is quiet, does not offer to install .NET or a browser
# engine, and reads the arguments it is given as UTF-8.
use_build_wine_prefix() {
    export WINEPREFIX="$ROOT/build-windows/wine"
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    export LANG=C.UTF-8
}

# Starts a wine server for the prefix that stays up between wine programs
# (one per test would otherwise start and stop it each time) and stops it
# when the calling script exits. A server that is already up for the prefix
# is left as it is.
start_wine_server() {
    if wineserver -p 2>/dev/null; then
        trap 'wineserver -k 2>/dev/null || true' EXIT
    fi
    wine cmd /c exit >/dev/null 2>&1 || true
}

# configure_and_build DIR [cmake options...]
configure_and_build() {
    local dir="$1"
    shift
    cmake -S "$ROOT" -B "$ROOT/$dir" -G Ninja -DLINK_WERROR=ON "$@" >/dev/null
    cmake --build "$ROOT/$dir" -j "$JOBS"
}

build_release() {
    configure_and_build build -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ -DLINK_BUILD_BENCHMARKS=ON
}

build_sanitized() {
    configure_and_build build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=clang++ -DLINK_SANITIZE=ON
}

# The libFuzzer build: clang with the fuzzer's coverage instrumentation and
# both sanitizers. Builds only the named targets.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
FUZZ_TARGETS=(fuzz_profile fuzz_lut_tag fuzz_linkapply fuzz_cmyklink fuzz_linkconvert fuzz_watch_journal
              fuzz_source_profile)

build_fuzz() {
    cmake -S "$ROOT" -B "$ROOT/build-fuzz" -G Ninja -DLINK_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=clang++ -DLINK_SANITIZE=ON -DLINK_FUZZ=ON >/dev/null
    cmake --build "$ROOT/build-fuzz" -j "$JOBS" --target "$@"
}
