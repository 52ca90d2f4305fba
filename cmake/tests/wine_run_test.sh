#!/usr/bin/env bash
# Checks cmake/wine-run.sh in a Wine prefix of its own, so that the server it
# ends takes no other test's program with it:
#   * while the server of one display runs a program, a console program runs
#     on it at once, from a caller without a display or with another one;
#   * a program with windows on another display, and --start there, wait for
#     the first display's programs instead of killing them, and say so;
#   * a program killed with the server is reported as a failure, not 0.
#   WINE_RUN     the script under test
#   TEST_PROGRAM a GoogleTest program of the build (a console program),
#                repeated to run a while
#   GUI_PROGRAM  a Windows GUI program of the build (optional)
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

# First display: a program that runs a while; then callers on other displays.
(DISPLAY= bash "$WINE_RUN" ping -n 20 127.0.0.1 >/dev/null 2>&1; echo $? >"$work/first") &
first=$!
sleep 4
# A console program needs no display: it answers at once, with no display or
# another one.
for display in "" ":wine-run-test"; do
  answer=$(DISPLAY=$display timeout 20 bash "$WINE_RUN" "$TEST_PROGRAM" --gtest_list_tests \
    2>"$work/console.err" </dev/null | head -n 1)
  [[ -n "$answer" ]] ||
    fail "a console program with DISPLAY='$display' did not answer: $(cat "$work/console.err")"
done
[[ -s "$work/first" ]] && fail "the first display's program ended before the console runs were done"
# A program with windows on another display waits, and says for what.
if [[ -n "${GUI_PROGRAM:-}" ]]; then
  DISPLAY=:wine-run-test timeout 4 bash "$WINE_RUN" "$GUI_PROGRAM" --version >/dev/null \
    2>"$work/gui.err"
  grep -q "waiting for the Wine server of .* display ''" "$work/gui.err" ||
    fail "a program with windows on another display did not say what it waits for:" \
      "$(cat "$work/gui.err")"
fi
DISPLAY=:wine-run-test bash "$WINE_RUN" --start >/dev/null 2>&1
[[ -s "$work/first" ]] || fail "the second display's --start came back before the first program ended"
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
# 32-bit Wine ends such a program with status 0, which wine-run.sh turns
# into 125 with a message; 64-bit Wine gives a failing status of its own.
if [[ "$(cat "$work/killed")" == 125 ]]; then
  grep -q "was killed when the Wine server ended" "$work/killed.err" ||
    fail "no message for the killed program: $(cat "$work/killed.err")"
fi

[[ $failures -eq 0 ]] && echo "wine-run: all checks passed"
[[ $failures -eq 0 ]]
