# Shared by tests/saver/run and scripts/demo, after tests/wine/lib.sh: an
# installed saver started under Wine in WINEPREFIX, ended within bounds,
# its settings dialog found, and the colours of the screen it shows. Its
# output goes to $WORK/saver.log, the last screenshot to $WORK/shot.xwd.

# The points a picture that fills the screen covers: the middle and the
# four corners of the private X server's screen.
POINTS="512,384 1,1 1022,1 1,766 1022,766"

# The colours at POINTS in one screenshot, one "r g b" a line; the shot
# itself is kept as $1 when given.
screen_colours() {
    local format="" point
    for point in $POINTS; do
        format="$format%[fx:int(255*p{$point}.r)] %[fx:int(255*p{$point}.g)] %[fx:int(255*p{$point}.b)]\n"
    done
    xwd -root -silent -out "$WORK/shot.xwd" 2>/dev/null || return 1
    convert "xwd:$WORK/shot.xwd" -format "$format" info:- 2>/dev/null
    [ -z "${1:-}" ] || convert "xwd:$WORK/shot.xwd" "$1" 2>/dev/null
}

# The colour at the middle of the screen now, as "r g b".
middle_colour() {
    screen_colours | head -n 1
}

# Whether "r g b" is within 40 of the wanted colour in each channel.
near() {
    local r g b
    read -r r g b <<<"$1"
    [ -n "$b" ] || return 1
    awk -v r="$r" -v g="$g" -v b="$b" -v want="$2" 'BEGIN {
        split(want, w, " ")
        d = 0
        if (r - w[1] > 40 || w[1] - r > 40) d = 1
        if (g - w[2] > 40 || w[2] - g > 40) d = 1
        if (b - w[3] > 40 || w[3] - b > 40) d = 1
        exit d }'
}

SAVER_PID=
SAVER_FILE=PHOTOS.SCR

# Starts C:\windows\$SAVER_FILE with the arguments given; it is ended after
# 40 s whatever it does, since an exception in one of its window procedures
# leaves it hanging under Wine.
start_saver() {
    timeout 40 wine "C:\\windows\\$SAVER_FILE" "$@" >>"$WORK/saver.log" 2>&1 &
    SAVER_PID=$!
}

# Waits up to $1 seconds for the saver to end; its exit status then.
saver_ended() {
    local i
    for i in $(seq $(($1 * 10))); do
        kill -0 "$SAVER_PID" 2>/dev/null || { wait "$SAVER_PID"; return $?; }
        sleep 0.1
    done
    return 124
}

# Presses KEY on the window the search (xdotool search arguments) finds
# until the saver ends: three tries of 2 s. Without a window manager nothing
# gives a new window the focus, and a key pressed before it has the focus
# goes nowhere, which a loaded machine makes likely.
press_until_ended() {
    local key=$1 try window
    shift
    for try in 1 2 3; do
        window=$(xdotool search "$@" 2>/dev/null | head -n 1)
        [ -n "$window" ] && xdotool windowfocus "$window" 2>/dev/null
        xdotool key "$key" 2>/dev/null
        saver_ended 2 && return 0
    done
    return 1
}
SAVER_WINDOW=(--onlyvisible --classname '\.scr$')

# A saver still running is ended with a key, or failing that with the
# prefix's every process.
stop_saver() {
    kill -0 "$SAVER_PID" 2>/dev/null || return 0
    xdotool key space
    saver_ended 3 && return 0
    wineserver -k 2>/dev/null
    saver_ended 5
}

# The window of the settings dialog, once it shows (10 s at most).
settings_window() {
    local i found
    for i in $(seq 50); do
        found=$(xdotool search --name '^Slideshow Settings$' 2>/dev/null | head -n 1)
        [ -n "$found" ] && { echo "$found"; return 0; }
        sleep 0.2
    done
    return 1
}

# Two monitors of 1024x768 side by side, as Wine sees them through Xinerama:
# an X server of two screens (Xephyr) inside a private Xvfb. Its RandR is
# off, or Wine would take RandR's one output for the only monitor. Sets
# DISPLAY to it; stop_two_monitors ends both.
TWO_MONITOR_PIDS=
start_two_monitors() {
    local dir=$1
    rm -f "$dir/host-display" "$dir/two-display"
    Xvfb -displayfd 3 -screen 0 2048x768x24 -nolisten tcp -noreset \
        3>"$dir/host-display" >"$dir/host-xvfb.log" 2>&1 &
    TWO_MONITOR_PIDS=$!
    await_display "$dir/host-display" || return 1
    Xephyr -displayfd 3 -screen 1024x768x24+0+0 -screen 1024x768x24+1024+0 \
        +xinerama -extension RANDR -nolisten tcp -noreset \
        3>"$dir/two-display" >"$dir/xephyr.log" 2>&1 &
    TWO_MONITOR_PIDS="$! $TWO_MONITOR_PIDS"
    await_display "$dir/two-display"
}

stop_two_monitors() {
    local pid
    for pid in $TWO_MONITOR_PIDS; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    TWO_MONITOR_PIDS=
}
