#!/bin/bash
# The README's run command. Installs what is missing, builds, writes a demo token for our
# software token module (PIN 12345678) and then
# - with a reachable display: opens Velkor on it under Wine, for you to use;
# - without one: starts a headless X server, runs the clean-up through the program's own
#   windows, and saves screenshots of the main window, the PIN prompt and the outcome to
#   docs/screenshots/.
# Either way it prints the token's objects before and after.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
pin=12345678

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

tree=$root/build/win64
demo=$root/build/demo
shots=$root/docs/screenshots
export VELKOR_WINEPREFIX=$demo/wineprefix
. "$root/scripts/wine-env.sh"
mkdir -p "$demo"

token=$demo/token.txt
log=$demo/calls.log
rm -f "$log"

list_token() {
    echo "$1"
    wine "$tree/demo/DemoToken.exe" list "$(winepath -w "$token")"
}

run_interactive() {
    echo "Opening Velkor on the demo token (PIN $pin); close it to see the token afterwards."
    # Wine's Windows PATH takes WINEPATH first: that is how the tool finds AETPKSS1.dll.
    (cd "$demo" && WINEPATH="$(winepath -w "$tree/testtoken")" \
        AETPKSS1_TOKEN="$(winepath -w "$token")" AETPKSS1_LOG="$(winepath -w "$log")" \
        wine "$tree/Velkor.exe")
}

xvfb_pid=
stop_headless() {
    wineserver -k >/dev/null 2>&1 || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}

start_headless_display() {
    local number
    for number in $(seq 90 99); do
        [ -e "/tmp/.X$number-lock" ] && continue
        Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
        xvfb_pid=$!
        export DISPLAY=":$number"
        for _ in $(seq 100); do
            xdpyinfo >/dev/null 2>&1 && return 0
            sleep 0.1
        done
        kill "$xvfb_pid" 2>/dev/null || true
    done
    echo "run: cannot start a headless X server" >&2
    exit 1
}

# DemoDriver prints "shot NAME LEFT TOP WIDTH HEIGHT" when a picture is due and waits for a
# line back; "note TEXT" lines are for the reader.
run_headless() {
    echo "No display: running the clean-up headless (PIN $pin) and saving screenshots."
    mkdir -p "$shots"
    coproc driver { cd "$demo" && wine "$tree/demo/DemoDriver.exe" "$(winepath -w "$token")" \
        "$(winepath -w "$log")" "$pin"; }
    # Bash forgets the coprocess's id once it has ended.
    local pid=$driver_PID kind rest name left top width height
    while read -r -u "${driver[0]}" kind rest; do
        rest=${rest%$'\r'}
        case $kind in
        shot)
            read -r name left top width height <<< "$rest"
            import -window root -crop "${width}x${height}+${left}+${top}" +repage "$shots/$name.png"
            echo "  screenshot: docs/screenshots/$name.png"
            echo ok >&"${driver[1]}" ;;
        note) echo "  $rest" ;;
        esac
    done
    wait "$pid"
}

# Wine's desktop process keeps the display it started with: the headless X server must be
# up before the first Wine program runs.
interactive=false
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    interactive=true
else
    start_headless_display
    trap stop_headless EXIT
fi
velkor_ensure_prefix
wine "$tree/demo/DemoToken.exe" make "$(winepath -w "$token")"
echo "Demo token: $token (the software token's text file; its call log: $log)"
list_token "Token objects before:"
if $interactive; then
    run_interactive
else
    run_headless
fi
list_token "Token objects after:"
