# Shared by the scripts of tests/tool/: runs the tool's two builds on the
# same arguments in copies of the same directory, the host one directly and
# the Windows one under Wine, and compares what they did. Sourced by bash
# from tests/tool/run, which sets WORK, HOST_TOOL, WIN_TOOL and WINEPREFIX.
#
#   both NAME STATUS [OPTION...] -- ARGUMENT...
#
# runs `vorelta ARGUMENT...` in $WORK/NAME/host and $WORK/NAME/win, each a
# copy of $FIXTURE (a directory the script fills first), and passes when
# both exit with STATUS and print the same standard output and standard
# error (carriage returns aside) and leave the same files with the same
# bytes. Options:
#   --stdin FILE          standard input from FILE (relative to the copy)
#   --out-has TEXT        standard output holds TEXT (a fixed string)
#   --err-has TEXT        standard error holds TEXT
#   --err-is TEXT         standard error is TEXT and a newline, no more
#   --out-bytes FILE      standard output holds exactly FILE's bytes (a
#                         file of the copy, as it is after the run)
#   --out-text FILE       standard output is FILE's text (carriage returns
#                         aside)
#   --has-file PATH       the run leaves PATH (relative to the copy)
#   --no-file PATH        the run leaves no PATH
#   --err-may-differ      the system's own error texts differ: standard
#                         error is not compared between the builds
#   --host-only           the Windows build is not run (a case of POSIX
#                         paths or devices)
#   --win-only            the host build is not run (a case of Windows
#                         device names)
#   --within SECONDS      each build is ended after SECONDS (60 unless
#                         told), its status then 124: a bound on a case
#                         that once waited for ever
# Every result is a line "ok NAME" or "FAIL NAME: why" in $WORK/results.

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win32

FIXTURE=${FIXTURE:-}

# One build's run: tool_run DIR STDIN SECONDS TOOL... ARGUMENT...
tool_run() {
    local dir=$1 input=$2 within=$3
    shift 3
    (
        cd "$dir/files" || exit 97
        if [ -n "$input" ]; then exec <"$input"; else exec </dev/null; fi
        timeout -k 5 "$within" "$@" >"../out" 2>"../err"
        echo $? >"../status"
    )
    cp "$dir/out" "$dir/out.bytes"
    # The Windows build writes CRLF only where it must; compare the text.
    sed -i 's/\r$//' "$dir/out" "$dir/err"
    (cd "$dir/files" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum) \
        >"$dir/tree"
}

both() {
    local name=$1 want=$2
    shift 2
    local input="" out_has=() err_has=() err_same=1 win=1 host=1 within=60
    local err_is="" err_is_given=0 out_bytes="" out_text="" has_file=() no_file=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do
        case $1 in
        --stdin) input=$2; shift ;;
        --out-has) out_has+=("$2"); shift ;;
        --err-has) err_has+=("$2"); shift ;;
        --err-is) err_is=$2; err_is_given=1; shift ;;
        --out-bytes) out_bytes=$2; shift ;;
        --out-text) out_text=$2; shift ;;
        --has-file) has_file+=("$2"); shift ;;
        --no-file) no_file+=("$2"); shift ;;
        --err-may-differ) err_same=0 ;;
        --host-only) win=0 ;;
        --win-only) host=0 ;;
        --within) within=$2; shift ;;
        *) echo "FAIL $name: unknown option $1 of both" >>"$WORK/results"; return ;;
        esac
        shift
    done
    shift
    local base=$WORK/$name builds="" why=""
    [ "$host" = 1 ] && builds="host"
    [ "$win" = 1 ] && builds="$builds win"
    rm -rf "$base"
    local b
    for b in $builds; do
        mkdir -p "$base/$b/files"
        [ -n "$FIXTURE" ] && cp -a "$FIXTURE/." "$base/$b/files/"
    done
    [ "$host" = 1 ] && tool_run "$base/host" "$input" "$within" "$HOST_TOOL" "$@"
    [ "$win" = 1 ] && tool_run "$base/win" "$input" "$within" wine "$WIN_TOOL" "$@"
    for b in $builds; do
        local got
        got=$(cat "$base/$b/status")
        [ "$got" = "$want" ] || why="$why; $b exited $got, not $want"
        local text
        for text in "${out_has[@]}"; do
            grep -qF -- "$text" "$base/$b/out" || why="$why; $b's output lacks '$text'"
        done
        for text in "${err_has[@]}"; do
            grep -qF -- "$text" "$base/$b/err" || why="$why; $b's errors lack '$text'"
        done
        if [ "$err_is_given" = 1 ]; then
            [ "$(cat "$base/$b/err")" = "$err_is" ] && [ "$(wc -l <"$base/$b/err")" -le 1 ] ||
                why="$why; $b's errors are not just '$err_is'"
        fi
        if [ -n "$out_bytes" ]; then
            cmp -s "$base/$b/out.bytes" "$base/$b/files/$out_bytes" ||
                why="$why; $b's output is not the bytes of $out_bytes"
        fi
        if [ -n "$out_text" ]; then
            cmp -s "$base/$b/out" "$base/$b/files/$out_text" ||
                why="$why; $b's output is not the text of $out_text"
        fi
        local path
        for path in "${has_file[@]}"; do
            [ -e "$base/$b/files/$path" ] || why="$why; $b left no $path"
        done
        for path in "${no_file[@]}"; do
            [ ! -e "$base/$b/files/$path" ] || why="$why; $b left $path"
        done
    done
    if [ "$win" = 1 ] && [ "$host" = 1 ]; then
        cmp -s "$base/host/out" "$base/win/out" || why="$why; the outputs differ"
        [ "$err_same" = 0 ] || cmp -s "$base/host/err" "$base/win/err" || why="$why; the errors differ"
        cmp -s "$base/host/tree" "$base/win/tree" || why="$why; the files left differ"
    fi
    if [ -z "$why" ]; then
        echo "ok $name" >>"$WORK/results"
    else
        echo "FAIL $name: ${why#; } (see $base)" >>"$WORK/results"
    fi
}
