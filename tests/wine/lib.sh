# Shared by tests/wine/run and scripts/demo: a private X server, Wine
# prefixes of our own, and the screenshot requests of the driver. Sourced by
# bash; every wait here is bounded.

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win32
SCREEN_SIZE=1024x768

# The Windows form of a path on the Linux side (Wine's drive Z: is /).
winpath() {
    printf 'Z:%s' "$(realpath -m "$1" | tr / '\\')"
}

# Starts Xvfb on the first free display; sets XVFB_PID and DISPLAY.
start_xvfb() {
    local dir=$1
    rm -f "$dir/display"
    Xvfb -displayfd 3 -screen 0 "${SCREEN_SIZE}x24" -nolisten tcp -noreset \
        3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
    XVFB_PID=$!
    local i
    for i in $(seq 100); do
        if [ -s "$dir/display" ]; then
            DISPLAY=:$(head -n 1 "$dir/display")
            export DISPLAY
            return 0
        fi
        sleep 0.1
    done
    echo "Xvfb did not start (see $dir/xvfb.log)" >&2
    return 1
}

stop_xvfb() {
    if [ -n "${XVFB_PID:-}" ]; then
        kill "$XVFB_PID" 2>/dev/null
        wait "$XVFB_PID" 2>/dev/null
        XVFB_PID=
    fi
}

# Ends every Wine process of the prefix, waiting a bounded time first.
settle_prefix() {
    local prefix=$1 limit=${2:-30}
    WINEPREFIX=$prefix timeout "$limit" wineserver -w || {
        WINEPREFIX=$prefix wineserver -k 2>/dev/null
        WINEPREFIX=$prefix timeout 10 wineserver -w
        return 1
    }
}

# A new 32-bit prefix from nothing.
make_prefix() {
    local prefix=$1
    rm -rf "$prefix"
    mkdir -p "$prefix"
    WINEPREFIX=$prefix wineserver -p0
    WINEPREFIX=$prefix timeout 120 wineboot -i >/dev/null 2>&1
    settle_prefix "$prefix" 60
    [ -f "$prefix/system.reg" ]
}

# A copy of a prepared prefix. The libraries in system32 are only ever read,
# so they are linked rather than copied; everything else is a real copy.
clone_prefix() {
    local from=$1 to=$2
    rm -rf "$to"
    mkdir -p "$to"
    (cd "$from" && find . -mindepth 1 -maxdepth 1 ! -name drive_c ! -name wineserver \
        -exec cp -a {} "$to/" \;)
    mkdir -p "$to/drive_c/windows"
    (cd "$from/drive_c" && find . -mindepth 1 -maxdepth 1 ! -name windows \
        -exec cp -a {} "$to/drive_c/" \;)
    (cd "$from/drive_c/windows" && find . -mindepth 1 -maxdepth 1 ! -name system32 \
        -exec cp -a {} "$to/drive_c/windows/" \;)
    cp -al "$from/drive_c/windows/system32" "$to/drive_c/windows/"
}

# Runs in the background while the driver works: takes the screenshot each
# request file asks for (name and window rectangle), then removes the request
# so the driver goes on. Ends when $dir/stop appears.
watch_screenshots() {
    local dir=$1 name left top right bottom
    while [ ! -e "$dir/stop" ]; do
        if [ -f "$dir/request" ]; then
            read -r name left top right bottom <"$dir/request"
            xwd -root -silent -out "$dir/$name.xwd" 2>/dev/null
            echo "$left $top $right $bottom" >"$dir/$name.rect"
            rm -f "$dir/request"
        fi
        sleep 0.02
    done
}

# Turns the captured screens into PNGs in $out: NAME.png, the whole screen,
# and NAME-window.png, the window alone.
save_screenshots() {
    local dir=$1 out=$2 shot name left top right bottom
    mkdir -p "$out"
    for shot in "$dir"/*.xwd; do
        [ -f "$shot" ] || continue
        name=$(basename "$shot" .xwd)
        convert "xwd:$shot" "$out/$name.png"
        read -r left top right bottom <"$dir/$name.rect"
        if [ "$right" -gt "$left" ] && [ "$bottom" -gt "$top" ]; then
            convert "xwd:$shot" -crop "$((right - left))x$((bottom - top))+$left+$top" \
                +repage "$out/$name-window.png"
        fi
    done
}

# Runs the driver in the prefix under Wine's virtual desktop, which gives
# windows their caption bars, with its screenshot helper beside it.
#   run_driver PREFIX DRIVER WORKDIR TIMEOUT ARGS...
run_driver() {
    local prefix=$1 driver=$2 work=$3 limit=$4
    shift 4
    mkdir -p "$work/shots"
    rm -f "$work/shots/stop" "$work/shots/request"
    watch_screenshots "$work/shots" &
    local watcher=$!
    # No lingering server: once the last program ends the registry is saved
    # and settle_prefix returns at once.
    WINEPREFIX=$prefix wineserver -p0
    WINEPREFIX=$prefix timeout "$limit" wine explorer "/desktop=vorelta,$SCREEN_SIZE" \
        "$(winpath "$driver")" /report "$(winpath "$work/report.txt")" \
        /shots "$(winpath "$work/shots")" "$@" >"$work/wine.log" 2>&1
    local status=$?
    touch "$work/shots/stop"
    wait "$watcher"
    return $status
}
