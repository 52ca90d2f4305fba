#!/usr/bin/env bash
# Checks cmake/wine-run.sh in a Wine prefix of its own, so that the server it
# ends takes no other test's program with it:
#   * a run on a second display waits for the programs of the first display's
#     server instead of killing them;
#   * a program killed with the server is reported as a failure, not 0.
#   WINE_RUN     the script under test
#   TEST_PROGRAM a GoogleTest program of the build, repeated to run a while
#   TEST_PREFIX  the Wine prefix to use (made on first use, kept for later runs)
set -uo pipefail
: "${WINE_RUN:?}" "${TEST_PROGRAM:?}" "${TEST_PREFIX:?}"
export WINEPREFIX="$TEST_PREFIX" WINEDEBUG=-all
work=$(mktemp -d)
trap 'timeout 30 wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Prefix and server, once, before anything is timed.
DISPLAY= bash "$WINE_RUN" --start || exit 125
timeout 60 wineserver -k 2>/dev/null
timeout 60 wineserver -w 2>/dev/null

# First display: a program that runs a while; then a caller on another display.
(DISPLAY= bash "$WINE_RUN" ping -n 12 127.0.0.1 >/dev/null 2>&1; echo $? >"$work/first") &
first=$!
sleep 5
DISPLAY=:wine-run-test bash "$WINE_RUN" cmd /c exit 0 >/dev/null 2>&1
[[ -s "$work/first" ]] || fail "the second display's run came back before the first program ended"
wait "$first"
[[ "$(cat "$work/first")" == 0 ]] || fail "the first display's program ended with $(cat "$work/first")"

# A program whose server is killed under it.
(bash "$WINE_RUN" "$TEST_PROGRAM" --gtest_repeat=5000 >"$work/killed.out" 2>"$work/killed.err"
  echo $? >"$work/killed") &
killed=$!
# Killed only once it runs: a server killed before it connects is simply
# started again.
for _ in $(seq 600); do
  [[ -s "$work/killed.out" ]] && break
  sleep 0.1
done
sleep 1
timeout 30 wineserver -k
wait "$killed"
[[ "$(cat "$work/killed")" != 0 ]] || fail "a program killed with the server was reported as 0"
grep -q "was killed when the Wine server ended" "$work/killed.err" ||
  fail "no message for the killed program: $(cat "$work/killed.err")"

[[ $failures -eq 0 ]] && echo "wine-run: all checks passed"
[[ $failures -eq 0 ]]
