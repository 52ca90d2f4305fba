#!/usr/bin/env bash
# Installs the Debian packages of the named lists (scripts/deps/NAME.txt) that
# are missing. Needs root or sudo only when something is missing. Another
# package manager run on the machine (a second CI stage, unattended upgrades)
# is waited for, up to LEVELTOOLS_APT_LOCK_TIMEOUT seconds (default 1200).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
lock_timeout=${LEVELTOOLS_APT_LOCK_TIMEOUT:-1200}

packages=()
for list in "$@"; do
  while read -r pkg _; do
    [[ -z "$pkg" || "$pkg" == \#* ]] && continue
    packages+=("$pkg")
  done <"$here/deps/$list.txt"
done

# A package is there once dpkg has unpacked and configured it; one whose
# triggers are still pending (or that awaits another package's triggers) is
# installed all the same and works. Unpacked or half-configured ones are not.
installed() {
  local state
  while read -r state; do
    case "$state" in
      installed | triggers-pending | triggers-awaited) return 0 ;;
    esac
  done < <(dpkg-query -W -f='${db:Status-Status}\n' "$1" 2>/dev/null || true)
  return 1
}

missing=()
for pkg in "${packages[@]}"; do
  installed "$pkg" || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
apt_options=(-o "DPkg::Lock::Timeout=$lock_timeout")

# apt-get update takes the lock of the package lists, which apt cannot wait
# for by itself: retry while another run holds it.
update_lists() {
  local deadline=$((SECONDS + lock_timeout)) errors
  errors=$(mktemp)
  while ! "${as_root[@]}" apt-get "${apt_options[@]}" update -qq 2>"$errors"; do
    if ! grep -q 'Could not get lock' "$errors" || [[ $SECONDS -ge $deadline ]]; then
      cat "$errors" >&2
      rm -f "$errors"
      return 1
    fi
    echo "Waiting for another package manager run to release its lock..." >&2
    sleep 5
  done
  rm -f "$errors"
}

for pkg in "${missing[@]}"; do
  if [[ "$pkg" == *:i386 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${as_root[@]}" dpkg --add-architecture i386
  fi
done
echo "Installing: ${missing[*]}" >&2
update_lists
"${as_root[@]}" apt-get "${apt_options[@]}" install -y -qq --no-install-recommends \
  "${missing[@]}" >/dev/null
