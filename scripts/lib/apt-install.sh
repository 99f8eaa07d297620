# apt_install PACKAGE...: installs the packages that are missing, quietly,
# through sudo when not root. Sourced by the install scripts.
#
# dpkg is asked once for all the packages: one query takes a tenth of a
# second where a query per package takes seconds. It names each package it
# knows as NAME or NAME:ARCH with its state ("installed" when unpacked and
# configured, held or not); it exits non-zero, and says so on stderr, when it
# knows some name not at all, and those are simply missing.
apt_install() {
  [ $# -gt 0 ] || return 0
  local -A installed=()
  local name state p
  while read -r name state; do
    [ -n "$name" ] && [ "$state" = installed ] || continue
    installed[$name]=1
    installed[${name%%:*}]=1
  done < <(dpkg-query -W -f='${binary:Package} ${db:Status-Status}\n' -- "$@" 2>/dev/null || true)
  local missing=()
  for p in "$@"; do
    [ -n "${installed[$p]:-}" ] || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
