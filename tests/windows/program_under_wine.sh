#!/usr/bin/env bash
# The Windows program, havenrun.exe, run under Wine on the sample install.
#   program_under_wine.sh CASE HAVENRUN_EXE HOST_BUILD STAND_IN_FOLDER WORK_FOLDER
# CASE:
#   screenshot  the sample map's screenshot at a fixed step and seed is the
#               Linux build's, pixel for pixel
#   play        a scripted walk, a shot and a map hop
#   join        a Linux client asks a Windows host on loopback what it
#               plays, joins it and sees the two-player lobby
#   record      F9 records: the encoder child gets the frames on its input
#               pipe, then joins them with the sound (a stand-in encoder)
# HOST_BUILD is the Linux build (src/havenrun, tools/make-sample-install).
# WINEPREFIX names the Wine prefix, used by these runs alone. Runs on a display of its own (Xvfb);
# Wine has no sound device here: SDL's dummy driver.
set -euo pipefail

case=$1 exe=$2 host_build=$3 stand_in=$4 work=$5

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

: "${WINEPREFIX:?the Wine prefix}"
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
export SDL_AUDIODRIVER=dummy
wine=/usr/lib/wine/wine64
linux_program=$host_build/src/havenrun

fail() { echo "FAIL ($case): $*" >&2; exit 1; }

# A Unix path as Wine's Windows programs name it (drive Z: is the Unix root).
windows_path() { echo "Z:${1//\//\\}"; }

# Wine's desktop takes the display of the process that starts its server, and
# outlives that display by a few seconds: a case that met a server started
# without a display, or by the case before on its own Xvfb, gets no window
# surface. So the program's runs have a prefix of their own (cases run one at
# a time), and each case starts and ends its server.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
trap 'wineserver -k 2>/dev/null || true' EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$wine" wineboot --init >/dev/null 2>&1 || true
  wineserver -w 2>/dev/null || true
fi

# The text HUD draws DejaVu Sans, as a Windows user who installed it has it.
fonts=$WINEPREFIX/drive_c/windows/Fonts
mkdir -p "$fonts"
cp -n /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$fonts/" 2>/dev/null || true

rm -rf "$work"
mkdir -p "$work"
"$host_build/tools/make-sample-install" "$work/sample" >/dev/null
install=$work/sample

# run_windows FOLDER ARGS...: havenrun.exe in FOLDER on the sample install,
# bounded; the console in FOLDER/out.txt.
run_windows() {
  local folder=$1
  shift
  mkdir -p "$folder"
  (cd "$folder" && BH_ROOT=$(windows_path "$install") timeout 600 "$wine" "$exe" "$@" >out.txt 2>&1)
}

run_linux() {
  local folder=$1
  shift
  mkdir -p "$folder"
  (cd "$folder" && BH_ROOT=$install timeout 600 "$linux_program" "$@" >out.txt 2>&1)
}

# The log's fields of EVENT, one line each.
fields() { grep -o " event=$2\( .*\)\?$" "$1/logs/${3:-latest.log}" | sed "s/^ event=$2 \?//" || true; }

expect_event() {
  local folder=$1 event=$2 log=${3:-latest.log}
  [ -n "$(fields "$folder" "$event" "$log")" ] || {
    cat "$folder/out.txt" >&2 || true
    fail "no \"$event\" in $folder/logs/$log"
  }
}

# The screenshot file a run's "screenshot" line names.
screenshot_of() {
  local file
  file=$(fields "$1" screenshot | head -n1 | sed -E 's/^file="?([^" ]*)"?.*/\1/' | tr '\\' '/')
  [ -n "$file" ] || fail "no screenshot in $1"
  echo "$1/$file"
}

pixels() { ffmpeg -v error -i "$1" -f rawvideo -pix_fmt rgba - | sha256sum | cut -d' ' -f1; }
size_of() { ffprobe -v error -show_entries stream=width,height -of csv=p=0 "$1"; }

screenshot_case() {
  local options=(--map Sample --window 320x240 --frames 60 --screenshot 50 --anisotropy 1)
  # Both at the same fixed step and seed.
  BH_FIXED_STEP=30 BH_SEED=7 run_windows "$work/windows" "${options[@]}" \
    || { cat "$work/windows/out.txt" >&2; fail "havenrun.exe failed"; }
  BH_FIXED_STEP=30 BH_SEED=7 run_linux "$work/linux" "${options[@]}" \
    || { cat "$work/linux/out.txt" >&2; fail "the Linux program failed"; }
  local windows_shot linux_shot
  windows_shot=$(screenshot_of "$work/windows")
  linux_shot=$(screenshot_of "$work/linux")
  [ "$(size_of "$windows_shot")" = "$(size_of "$linux_shot")" ] || fail "the screenshots' sizes differ"
  [ "$(pixels "$windows_shot")" = "$(pixels "$linux_shot")" ] || fail "the screenshots' pixels differ: $windows_shot $linux_shot"
  echo "screenshot $(size_of "$windows_shot") identical to the Linux build's"
}

play_case() {
  local folder=$work/windows
  # The last screenshot ends the run: it comes after the hop.
  BH_FIXED_STEP=30 BH_SEED=7 run_windows "$folder" --map Sample --window 320x240 --frames 150 --screenshot 130 --anisotropy 1 \
    --input 5:walk_on,30:fire,60:walk_off --map-hop sample-hall --map-hop-every 90 \
    || { cat "$folder/out.txt" >&2; fail "havenrun.exe failed"; }
  expect_event "$folder" walk_start
  expect_event "$folder" gun_shot
  expect_event "$folder" map_hop
  expect_event "$folder" screenshot
  [ -f "$(screenshot_of "$folder")" ] || fail "the screenshot file is missing"
  echo "walked, fired, hopped"
}

join_case() {
  local port=$((20000 + RANDOM % 20000))
  local host=$work/host client=$work/client
  mkdir -p "$host" "$client"
  # Both press the lobby's Ready; the host then skips its first countdown. The
  # arena's long hall floor at a standing camera's grazing angle costs seconds
  # a frame with anisotropic filtering on the software driver: both run without.
  run_windows "$host" --host "$port" --map Sample-Waves --mode waves --length short --god --window 160x90 --fps 30 \
    --anisotropy 1 --frames 900 --input 30:lobby_ready,300:next_wave --log logs/latest.log &
  local host_pid=$!
  local waited=0
  until [ -n "$(fields "$host" net_server_started 2>/dev/null)" ]; do
    kill -0 "$host_pid" 2>/dev/null || { cat "$host/out.txt" >&2; fail "the Windows host ended before it served"; }
    [ $waited -lt 1200 ] || fail "the Windows host did not start serving"
    sleep 0.1
    waited=$((waited + 1))
  done
  run_linux "$client" --join "127.0.0.1:$port" --window 160x90 --fps 30 --anisotropy 1 --frames 750 \
    --input 60:lobby_ready --log logs/latest.log || { cat "$client/out.txt" >&2; fail "the Linux client failed"; }
  wait "$host_pid" || { cat "$host/out.txt" >&2; fail "havenrun.exe failed as the host"; }
  expect_event "$client" net_query_answer
  expect_event "$client" net_connected
  fields "$client" net_lobby | grep -q '^players=2 ' || fail "the client saw no two-player lobby"
  [ "$(fields "$host" net_player_joined | wc -l)" -ge 2 ] || fail "the Windows host saw no second player"
  expect_event "$host" net_match_start
  expect_event "$host" wave_start
  expect_event "$client" net_zed_puppet_spawn
  echo "a Linux client joined a Windows host and followed its wave"
}

record_case() {
  local folder=$work/windows
  # The stand-in is found as the encoder is: on the program's PATH.
  WINEPATH=$(windows_path "$stand_in") BH_FIXED_STEP=30 BH_SEED=7 run_windows "$folder" --map Sample --window 320x240 --frames 90 \
    --anisotropy 1 --input 10:key:f9,60:key:f9 || { cat "$folder/out.txt" >&2; fail "havenrun.exe failed"; }
  expect_event "$folder" record_start
  expect_event "$folder" record_saved
  local video
  video=$(fields "$folder" record_saved | head -n1 | sed -E 's/^file="?([^" ]*)"?.*/\1/' | tr '\\' '/')
  [ -f "$folder/$video" ] || fail "no video file \"$video\""
  grep -q '^joined video=\[frames size=320x240 bytes=[1-9][0-9]* [^]]*\] audio_bytes=[1-9]' "$folder/$video" \
    || fail "the encoder did not get frames and sound: $(cat "$folder/$video")"
  echo "recorded through the encoder child: $(cat "$folder/$video")"
}

"${case}_case"
