# Shared by tests/wine/run and scripts/demo: a private X server, Wine
# prefixes of our own, and the screenshot requests of the driver. Sourced by
# bash; every wait here is bounded.

export WINEDEBUG=-all
# No Mono or Gecko prompts, and no menu entries or file types in your home.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win32
SCREEN_SIZE=1024x768
DESKTOP_NAME=vorelta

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
    await_display "$dir/display" && return 0
    echo "Xvfb did not start (see $dir/xvfb.log)" >&2
    return 1
}

# Waits up to 10 s for an X server started with -displayfd to write its
# display number into the file $1; sets DISPLAY from it.
await_display() {
    local i
    for i in $(seq 100); do
        if [ -s "$1" ]; then
            DISPLAY=:$(head -n 1 "$1")
            export DISPLAY
            return 0
        fi
        sleep 0.1
    done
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
    WINEPREFIX=$prefix wineserver -p0 2>/dev/null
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
            xwd -name "$DESKTOP_NAME - Wine desktop" -silent -out "$dir/$name.xwd" 2>/dev/null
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
    WINEPREFIX=$prefix wineserver -p0 2>/dev/null
    WINEPREFIX=$prefix timeout "$limit" wine explorer "/desktop=$DESKTOP_NAME,$SCREEN_SIZE" \
        "$(winpath "$driver")" /report "$(winpath "$work/report.txt")" \
        /shots "$(winpath "$work/shots")" "$@" >"$work/wine.log" 2>&1
    local status=$?
    touch "$work/shots/stop"
    wait "$watcher"
    return $status
}

# Every directory and file below drive_c, files with size and time.
listing() {
    (cd "$1/drive_c" && find . -mindepth 1 \( -type d -printf 'd %P\n' \) -o \
        \( -type f -printf 'f %P %s %T@\n' \) -o -printf 'o %P\n') | LC_ALL=C sort
}

# Lines naming what is new or different between two listings. The profile
# file and the marker have lines of their own.
changes() {
    local prefix=$1 before=$2 after=$3 kind path rest
    LC_ALL=C comm -13 "$before" "$after" | while read -r kind path rest; do
        case $path in windows/system.ini | marker.txt) continue ;; esac
        case $kind in
        d) echo "DIR $path" ;;
        f) echo "FILE $path $(stat -c %s "$prefix/drive_c/$path") $(md5sum <"$prefix/drive_c/$path" | cut -d' ' -f1)" ;;
        *) echo "OTHER $path" ;;
        esac
    done
    # Gone entirely, not only changed.
    LC_ALL=C comm -23 <(cut -d' ' -f1,2 "$before") <(cut -d' ' -f1,2 "$after") |
        while read -r kind path; do echo "REMOVED $path"; done
}

# The value of KEY in [SECTION] of an ini file, or "-".
ini_value() {
    tr -d '\r' <"$1" | awk -v section="[$2]" -v key="$3" '
        /^\[/ { inside = (tolower($0) == tolower(section)); next }
        inside && tolower(substr($0, 1, length(key) + 1)) == tolower(key "=") {
            print substr($0, length(key) + 2); found = 1; exit }
        END { if (!found) print "-" }'
}

# A value of a key in one of Wine's registry files, or "-".
reg_value() {
    SECTION="[$2]" NAME="\"$3\"=" awk '
        BEGIN { section = ENVIRON["SECTION"]; name = ENVIRON["NAME"] }
        /^\[/ { inside = (index($0, section " ") == 1 || $0 == section); next }
        inside && index($0, name) == 1 { v = substr($0, length(name) + 1); gsub(/"/, "", v); print v; found = 1; exit }
        END { if (!found) print "-" }' "$1"
}
