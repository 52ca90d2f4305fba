#!/usr/bin/env bash
# Runs a cross-built Windows program under Wine, in a Wine prefix of the build
# tree ($WINEPREFIX; the win32 preset sets it), with its exit status.
#
# The prefix is made on first use. Every caller also makes sure a wineserver is
# up whose helper processes were started with no inherited output: Wine's
# helpers live as long as the server and would otherwise hold the first
# caller's pipes open, so that CTest waits for them after every test.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
: "${WINEPREFIX:=$here/../build-win32/wineprefix}"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
# No .NET or HTML engine: their installers would ask for downloads.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

# Seconds the server outlives its last program, so that a run of many tests
# shares one server and the server still goes away by itself.
linger=30

make_prefix() {
  timeout 180 wineboot -i || return 1
  # Without a window manager, managed windows wait for one on every hide.
  timeout 60 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f || return 1
  # Debian's Wine does not find its own fonts; dialogs need MS Sans Serif.
  local fonts=/usr/share/wine/fonts
  cp "$fonts"/sserife.fon "$fonts"/ms_sans_serif.ttf "$fonts"/tahoma*.ttf "$fonts"/marlett.ttf \
    "$WINEPREFIX/drive_c/windows/Fonts/" || return 1
  # The registry reaches the disk only when the server ends.
  timeout 60 wineserver -w || return 1
  touch "$WINEPREFIX/.leveltools-ready"
}

start_server() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  if ! timeout 300 flock 9; then
    echo "wine-run: $WINEPREFIX stayed locked for 5 minutes" >&2
    exit 125
  fi
  # The lock's descriptor must not reach the server, or the lock lives on in it.
  if [[ ! -e "$WINEPREFIX/.leveltools-ready" ]]; then
    echo "wine-run: making the Wine prefix $WINEPREFIX" >&2
    if ! make_prefix </dev/null >"$WINEPREFIX.log" 2>&1 9>&-; then
      echo "wine-run: the Wine prefix could not be made; see $WINEPREFIX.log" >&2
      exit 125
    fi
  fi
  # A server keeps the display its desktop process was started on: one from a
  # build (no display) cannot show the dialogs of a test run under Xvfb. A
  # console program needs no display and runs on the server that is up,
  # whatever its display, and so does every program of a caller that has no
  # display. Otherwise (--start, or a program with windows on a display of
  # its own) the programs still running on the other server are left to
  # finish; the server then ends by itself $linger seconds after the last of
  # them, and a new one is started.
  local display_file="$WINEPREFIX.display"
  if ! try_start_server && [[ "$(cat "$display_file" 2>/dev/null)" != "${DISPLAY:-}" ]] &&
    needs_own_display "$@"; then
    local programs
    programs=$(prefix_programs)
    echo "wine-run: waiting for the Wine server of $WINEPREFIX to end: it runs on display" \
      "'$(cat "$display_file" 2>/dev/null)', and ${1:---start} needs one on '${DISPLAY:-}'." \
      "It ends $linger s after its last program${programs:+ (running: $programs)};" \
      "'WINEPREFIX=$WINEPREFIX wineserver -k' ends it at once." >&2
    if ! timeout 900 wineserver -w </dev/null >/dev/null 2>&1 9>&-; then
      echo "wine-run: the Wine server of display '$(cat "$display_file" 2>/dev/null)'" \
        "stayed up for 15 minutes" >&2
      exit 125
    fi
    try_start_server || true
  fi
  exec 9>&-
}

# True for --start, and for a program with windows (a Windows GUI program, by
# its PE header) of a caller that has a display.
needs_own_display() {
  [[ "${1:-}" == --start ]] && return 0
  [[ -n "${DISPLAY:-}" ]] || return 1
  [[ "$(pe_subsystem "$1")" == 2 ]]
}

# The subsystem field of the PE file $1: 2 for a GUI program, 3 for a console
# one; nothing for a file that is no PE image (or a name such as cmd).
pe_subsystem() {
  [[ -f "$1" && -r "$1" ]] || return 0
  local pe
  pe=$(od -An -t u4 -j 60 -N 4 "$1" 2>/dev/null | tr -d ' ')
  [[ -n "$pe" && "$(od -An -c -j "$pe" -N 2 "$1" 2>/dev/null | tr -d ' ')" == PE ]] || return 0
  od -An -t u2 -j $((pe + 92)) -N 2 "$1" 2>/dev/null | tr -d ' '
}

# The Windows programs running in this prefix, other than Wine's own.
prefix_programs() {
  local pid name names=()
  for pid in $(pgrep -i -u "$(id -u)" -f '\.exe' 2>/dev/null); do
    tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
    name=$(tr '\0' '\n' 2>/dev/null <"/proc/$pid/cmdline" | head -n 1)
    # Wine's own processes, and the shells and tools that only name a program.
    [[ "${name,,}" == *.exe && "${name,,}" != c:\\windows\\* ]] || continue
    names+=("${name##*[\\/]}")
  done
  local IFS=,
  echo "${names[*]}"
}

# True when this call started the server (wineserver gives 2 when one is up).
try_start_server() {
  wineserver "-p$linger" </dev/null >/dev/null 2>&1 9>&- || return 1
  timeout 120 wine cmd /c exit 0 </dev/null >/dev/null 2>&1 9>&- || true
  echo "${DISPLAY:-}" >"$WINEPREFIX.display"
}

case "${1:-}" in
  "")
    echo "usage: wine-run.sh PROGRAM.EXE [ARGUMENT...] | --start" >&2
    exit 2
    ;;
  --start)  # only make the prefix and start the server, for a run of tests
    start_server --start
    ;;
  *)
    start_server "$1"
    # A program that the server takes down with it (a wineserver -k from
    # elsewhere) ends with status 0 as if it had succeeded. After a normal end
    # the server lingers, so a watcher that saw the server end tells the two
    # apart.
    wineserver -w </dev/null >/dev/null 2>&1 &
    watcher=$!
    status=0
    wine "$@" || status=$?
    if [[ $status -eq 0 ]]; then
      # A killed server is gone before its programs end, but the watcher
      # notices it only within about a second.
      for _ in $(seq 20); do
        kill -0 "$watcher" 2>/dev/null || break
        sleep 0.05
      done
      if ! kill -0 "$watcher" 2>/dev/null; then
        echo "wine-run: $1 was killed when the Wine server ended" >&2
        status=125
      fi
    fi
    kill "$watcher" 2>/dev/null || true
    exit "$status"
    ;;
esac
