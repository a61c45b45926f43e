# Shared by the bench scripts: sourced, not run. Brings the project's set-up
# functions (scripts/common.sh: ROOT, ensure_packages, build_release) and
# gives every script the same help, failure and build handling.

# shellcheck source-path=SCRIPTDIR/..
# shellcheck source=scripts/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

# The script that sourced this file: its header is its help, its name
# starts its messages.
BENCH_SCRIPT="${BASH_SOURCE[1]}"
BENCH_NAME="$(basename "$BENCH_SCRIPT" .sh)"

usage() { sed -n '/^# Usage/,/^# Not a test/p' "$BENCH_SCRIPT" | sed 's/^# \{0,1\}//'; }
die() {
    echo "$BENCH_NAME: $*" >&2
    exit 1
}

# use_build DIR [PACKAGES...]: the programs to time. With DIR empty,
# installs what is missing (the packages and what a build needs) and builds
# the release build in build/; otherwise takes the build folder DIR as it is
# and installs only the packages. Sets BUILD to the folder's absolute path.
use_build() {
    local given="$1"
    shift
    if [ -z "$given" ]; then
        ensure_packages "$@" "${BUILD_PACKAGES[@]}"
        echo "Building the release build in $ROOT/build" >&2
        build_release >&2
        BUILD="$ROOT/build"
    else
        [ -d "$given" ] || die "no build folder $given"
        [ "$#" -eq 0 ] || ensure_packages "$@"
        BUILD="$(cd "$given" && pwd)"
    fi
}

# whole_numbers N...: each a positive whole number, or the script dies.
whole_numbers() {
    local number
    for number in "$@"; do
        [[ "$number" =~ ^[1-9][0-9]*$ ]] || die "'$number' is not a positive whole number"
    done
}

# read_size OPTION WxH WIDTH_NAME HEIGHT_NAME: the two numbers of an image
# size into the two variables, or the script dies naming the option.
read_size() {
    [[ "$2" =~ ^([1-9][0-9]*)x([1-9][0-9]*)$ ]] || die "$1 wants WIDTHxHEIGHT, not '$2'"
    printf -v "$3" '%s' "${BASH_REMATCH[1]}"
    printf -v "$4" '%s' "${BASH_REMATCH[2]}"
}

# median VALUE...: the middle value (the lower of the two middle ones).
median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }

# ratio A B: A / B to two places, 0 when B is 0.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
