#!/usr/bin/env bash
# The program's icon on its real window, where the caption bar and the task bar
# take it from: starts the program under Xvfb, waits until the X server maps
# the program's first window, and reads that window's _NET_WM_ICON with xprop.
#
# Usage: window_icon_test.sh SIZE WORKDIR PROGRAM [ARGUMENTS...]
#   SIZE     the icon's edge in pixels, e.g. 128
#   WORKDIR  where the program runs (the meter looks for its FPGA file there)
# Exits 77 (skipped) when Xvfb is not installed, and only then.
set -euo pipefail

if ! command -v Xvfb >/dev/null 2>&1; then
  echo "SKIPPED: Xvfb is not installed (Debian package xvfb; scripts/deps.sh installs it)"
  exit 77
fi
for tool in xprop xev stdbuf; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "FAIL: $tool is not installed (xprop and xev: Debian package x11-utils)"
    exit 1
  fi
done

size=$1
workdir=$2
shift 2

scratch=$(mktemp -d)
locks=()
# Ends the processes this script started that still run (found through the
# job table, so that no number of a process that has ended, and may since have
# been given to another, is used).
stop_jobs() {
  local running
  running=$(jobs -pr)
  if [ -n "$running" ]; then
    # shellcheck disable=SC2086 # one number a word
    kill $running 2>/dev/null || true
  fi
  wait 2>/dev/null || true
}
cleanup() {
  stop_jobs
  rm -f "${locks[@]}"
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  for log in "$scratch"/*.log; do
    [ -s "$log" ] && { echo "--- $(basename "$log")"; tail -n 20 "$log"; }
  done
  exit 1
}

# Starts an X server on the first free display from `next` up and sets
# `number` and `server`. This script takes the display's lock file itself,
# atomically and as X servers do, before it starts the server, so that servers
# started at the same time (by another run of this test, say) never try the
# same display; Xvfb left to pick a display could take over another's socket
# in that case. The server ends at once when the display is in use all the
# same, and otherwise writes its number once it takes clients.
next=100
start_server() {
  number=""
  while ((next < 200)); do
    local candidate=$next lock="/tmp/.X$next-lock"
    next=$((next + 1))
    (set -o noclobber; printf '%10d\n' $$ >"$lock") 2>/dev/null || continue
    locks+=("$lock")
    Xvfb ":$candidate" -nolock -displayfd 3 -nolisten tcp -screen 0 1024x768x24 \
      3>"$scratch/display" 2>>"$scratch/xvfb.log" &
    server=$!
    if read -r -t 60 number <"$scratch/display"; then return 0; fi
    number=""
  done
  return 1
}

# Starts xev on the server, reporting every window mapped on the root window,
# line-buffered, on descriptor 4; true once it listens, which is when it
# reports a property change that this script makes on the root window (until
# then each change may come before it does, so make another).
listen() {
  local events="$scratch/events.$number" attempt line
  mkfifo "$events"
  stdbuf -oL xev -root -event substructure -event property >"$events" 2>>"$scratch/xev.log" &
  exec 4<"$events"
  for attempt in $(seq 1 30); do
    xprop -root -format _TARVO_ICON_TEST 32c -set _TARVO_ICON_TEST "$attempt" || return 1
    while read -r -t 1 line <&4; do
      [[ $line == PropertyNotify* ]] && return 0
    done
  done
  return 1
}

mkfifo "$scratch/display"
export QT_QPA_PLATFORM=xcb
# A server that no client can reach right after it has said it takes clients
# (seen twice in some sixty runs of the whole suite under load, never since in
# runs of this test alone) is left for a new one on the next display.
listening=no
for try in 1 2 3; do
  start_server || fail "Xvfb did not start on any display from 100 to 199"
  export DISPLAY=":$number"
  if listen; then
    listening=yes
    break
  fi
  state=$(ps -o stat= -p "$server" 2>/dev/null || echo "gone")
  echo "note: no client reaches display $DISPLAY (server $server: $state); starting another"
  stop_jobs
done
[ "$listening" = yes ] || fail "no X server started that clients could reach"

(cd "$workdir" && exec "$@") >"$scratch/program.log" 2>&1 &

# A MapNotify report names the mapped window on its second line:
#   MapNotify event, serial 20, synthetic NO, window 0x3e5,
#       event 0x3e5, window 0x200008, override NO
window=""
while read -r -t 60 line <&4; do
  if [[ $line == MapNotify* ]]; then
    read -r -t 5 line <&4 || break
    if [[ $line =~ window\ (0x[0-9a-fA-F]+), ]]; then
      window=${BASH_REMATCH[1]}
      break
    fi
  fi
done
[ -n "$window" ] || fail "$(basename "$1") mapped no window"

title=$(xprop -id "$window" WM_NAME)
icon=$(xprop -id "$window" _NET_WM_ICON)
# The first line only: xprop draws each icon in text after it.
heading=${icon%%$'\n'*}
echo "$title"
echo "$heading"
if [[ $heading != *"Icon ($size x $size)"* ]]; then
  fail "the window of $(basename "$1") has no $size x $size icon: $heading"
fi
echo "PASS: the first window of $(basename "$1") carries its $size x $size icon"
