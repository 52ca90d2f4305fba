#!/usr/bin/env bash
# scripts/install-deps.sh against stand-ins for dpkg-query, dpkg and apt-get:
# which states count as installed, what it asks apt-get for, and how it waits
# for another run's lock.
# Usage: install_deps_test.sh SOURCE_DIR
set -euo pipefail
source_dir="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

mkdir -p "$work/scripts/deps" "$work/bin"
cp "$source_dir/scripts/install-deps.sh" "$work/scripts/"
cat >"$work/scripts/deps/probe.txt" <<'LIST'
# one package in every state dpkg knows
configured
held ignored-second-word
pending
awaiting
unpacked
half-configured
removed
unknown
LIST
cat >"$work/states" <<'STATES'
configured installed
held installed
pending triggers-pending
awaiting triggers-awaited
unpacked unpacked
half-configured half-configured
removed config-files
STATES

cat >"$work/bin/dpkg-query" <<'FAKE'
#!/usr/bin/env bash
state=$(awk -v p="${!#}" '$1 == p { print $2 }' "$FAKE_DIR/states")
[[ -n "$state" ]] || { echo "dpkg-query: no packages found matching ${!#}" >&2; exit 1; }
echo "$state"
FAKE
cat >"$work/bin/apt-get" <<'FAKE'
#!/usr/bin/env bash
echo "$*" >>"$FAKE_DIR/apt.log"
if [[ " $* " == *" update "* ]]; then
  held=$(cat "$FAKE_DIR/lock-held" 2>/dev/null || echo 0)
  if [[ "$held" == broken ]]; then echo "E: The repository is broken" >&2; exit 100; fi
  if [[ "$held" -gt 0 ]]; then
    echo $((held - 1)) >"$FAKE_DIR/lock-held"
    echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 7 (apt-get)" >&2
    exit 100
  fi
fi
FAKE
printf '#!/bin/sh\necho 0\n' >"$work/bin/id"
printf '#!/bin/sh\n' >"$work/bin/sleep"
printf '#!/bin/sh\n' >"$work/bin/dpkg"
chmod +x "$work/bin/"*
export FAKE_DIR="$work" PATH="$work/bin:$PATH"

run() { # LOCK_HELD LOCK_TIMEOUT: runs the script, leaves apt.log
  rm -f "$work/apt.log"
  echo "$1" >"$work/lock-held"
  LEVELTOOLS_APT_LOCK_TIMEOUT=$2 bash "$work/scripts/install-deps.sh" probe 2>"$work/stderr"
}

# Configured, held and trigger-pending packages are there; the rest is installed,
# with apt-get waiting for the dpkg lock.
run 0 600 || fail "the install failed: $(cat "$work/stderr")"
install_line=$(grep ' install ' "$work/apt.log" || true)
[[ "$install_line" == "-o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends unpacked half-configured removed unknown" ]] ||
  fail "apt-get was asked: $install_line"
grep -q -- '-o DPkg::Lock::Timeout=600 update' "$work/apt.log" || fail "update without the lock timeout"

# Nothing missing: apt-get is not run at all.
sed -i '/^unpacked\|^half-configured\|^removed\|^unknown/d' "$work/scripts/deps/probe.txt"
run 0 600 || fail "a complete list failed"
[[ ! -e "$work/apt.log" ]] || fail "apt-get ran with nothing missing: $(cat "$work/apt.log")"
echo unknown >>"$work/scripts/deps/probe.txt"

# The lists' lock held by another run: update is tried again until it is free.
run 2 600 || fail "a lock held twice was not waited for: $(cat "$work/stderr")"
[[ $(grep -c ' update' "$work/apt.log") -eq 3 ]] || fail "update was not retried until the lock was free"
grep -q ' install ' "$work/apt.log" || fail "no install after the lock came free"

# A lock held past the timeout, and an update that fails for another reason, fail.
run 1000 0 && fail "a lock held past the timeout passed"
grep -q 'Could not get lock' "$work/stderr" || fail "the lock failure was not shown"
run broken 600 && fail "a broken update passed"
[[ $(grep -c ' update' "$work/apt.log") -eq 1 ]] || fail "a broken update was retried"
grep -q ' install ' "$work/apt.log" && fail "install ran after a failed update"

[[ $failures -eq 0 ]] || exit 1
echo "install-deps.sh: all cases passed"
