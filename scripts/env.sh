# Sourced by the scripts: common build settings.
TARVELO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export CCACHE_BASEDIR="$TARVELO_ROOT"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-time_macros}"
export CCACHE_NOHASHDIR=1
JOBS="${JOBS:-$(nproc)}"

# configure_and_build <build dir> <cmake args...>
configure_and_build() {
    local dir="$1"; shift
    cmake -S "$TARVELO_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$JOBS"
}
