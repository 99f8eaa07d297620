# compiler_cache_base TOP: lets the compiler cache serve a checkout at TOP
# from what a checkout in another folder built. ccache then rewrites the
# paths under its base folder to relative ones before keying on them, and the
# build maps the debug information's folder to TOP's relative one
# (CMakeLists.txt), so the working folder need not be keyed either. A base
# folder the user's own settings give is kept when it holds TOP. Sourced by
# scripts/test, scripts/run and scripts/fuzz.
compiler_cache_base()
{
  command -v ccache >/dev/null || return 0
  local base
  base=$(ccache --get-config base_dir 2>/dev/null || true)
  case $1/ in
    "${base:-/dev/null}"/*) ;;
    *) export CCACHE_BASEDIR=$1 ;;
  esac
}
