#!/usr/bin/env bash
# Runs the vyko command on images made here and checks exit statuses and
# messages, and with a stand-in engine what it sets and prints.
# Usage: cli_test.sh VYKO MAKE_TEST_IMAGES FAKE_ENGINE_DIR
set -u

VYKO=$(realpath "$1")
MAKE_IMAGES=$(realpath "$2")
FAKE_ENGINE_DIR=$(realpath "$3")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
FAILURES=0

fail() {
    echo "FAIL: $*" >&2
    FAILURES=$((FAILURES + 1))
}

# run ARGS...: runs vyko, leaving RC, OUT and ERR.
run() {
    timeout "${VYKO_TIMEOUT:-120}" "$VYKO" "$@" >"$WORK/out" 2>"$WORK/err"
    RC=$?
    OUT=$(cat "$WORK/out")
    ERR=$(cat "$WORK/err")
}

# expect RC TEXT-IN-STDERR ARGS...: exit status and a part of the message.
expect_error() {
    local want=$1 text=$2
    shift 2
    run "$@"
    [ "$RC" -eq "$want" ] || fail "vyko $*: exit $RC, wanted $want (stderr: $ERR)"
    case "$ERR" in *"$text"*) ;; *) fail "vyko $*: stderr lacks '$text': $ERR" ;; esac
}

expect_contains() {
    local haystack=$1 needle=$2 what=$3
    case "$haystack" in *"$needle"*) ;; *) fail "$what lacks '$needle': $haystack" ;; esac
}

"$MAKE_IMAGES" "$WORK" || { echo "cannot make test images" >&2; exit 1; }
cd "$WORK" || exit 1
: >empty.png
echo "no image in here" >text.png
size=$(wc -c <noise.png)
head -c $((size / 2)) noise.png >truncated.png

# Help and usage.
run --help
[ "$RC" -eq 0 ] || fail "--help: exit $RC"
expect_contains "$OUT" "Usage: vyko [options] IMAGE..." "--help output"
expect_contains "$OUT" "--symbologies" "--help output"
run eval --help
[ "$RC" -eq 0 ] || fail "eval --help: exit $RC"

# Files that cannot be read: exit 2 with the file named.
expect_error 2 "missing.png: cannot open" missing.png
expect_error 2 "empty.png: empty file" empty.png
expect_error 2 "truncated.png:" truncated.png
expect_error 2 "text.png: not a readable image" text.png
expect_error 2 "missing.png" white.png missing.png
# Headers that promise huge images with no pixels behind them.
printf '\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x01\x86\xa0\x00\x01\x86\xa0\x08\x02\x00\x00\x00\x00\x00\x00\x00' >huge.png
expect_error 2 "huge.png:" huge.png
printf '\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x40\x00\x00\x00\x40\x00\x08\x02\x00\x00\x00\x00\x00\x00\x00' >big.png
expect_error 2 "big.png: image too large (16384x16384" big.png
expect_error 2 "big.png: cannot decode the image" --max-pixels 268435456 big.png

# Image bombs: refused with exit 2 before any pixel is decoded, so at once
# (the bound of 20 s would stop a tool that reads or allocates without end).
bomb() {
    local text=$1
    shift
    VYKO_TIMEOUT=20 expect_error 2 "$text" "$@"
}
# BITMAPFILEHEADER + BITMAPINFOHEADER: W x H, 24 bits, no pixel data.
le32() {
    printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24)))"
}
bmp_header() {
    printf 'BM\x36\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00'
    le32 "$1"
    le32 "$2"
    printf '\x01\x00\x18\x00\x00\x00\x00\x00\x00\x00\x00\x00\x13\x0b\x00\x00\x13\x0b\x00\x00'
    printf '\x00\x00\x00\x00\x00\x00\x00\x00'
}
bmp_header 9000 9000 >short.bmp
bomb "short.bmp: truncated" short.bmp
bmp_header 16384 16384 >giant.bmp
bomb "giant.bmp: image too large (16384x16384" giant.bmp
printf 'P6 8000 8000 255\n' >short.ppm
bomb "short.ppm: truncated" short.ppm
printf 'P5\n# a comment\n16384 16384\n255\n' >giant.pgm
bomb "giant.pgm: image too large" giant.pgm
bomb "/dev/zero: not a regular file" /dev/zero
bomb "$WORK: not a regular file" "$WORK"
truncate -s 300M sparse.png
bomb "sparse.png: file too large" sparse.png
VYKO_TIMEOUT=20 run - </dev/zero
[ "$RC" -eq 2 ] || fail "- </dev/zero: exit $RC"
expect_contains "$ERR" "input too large" "- </dev/zero"
# --max-pixels lowers the header limit (white.png is 100 x 80) and checks its value.
bomb "white.png: image too large" --max-pixels 7999 white.png
run --max-pixels 8000 white.png
[ "$RC" -le 1 ] || fail "--max-pixels 8000 white.png: exit $RC ($ERR)"
expect_error 2 "--max-pixels 0" --max-pixels 0 white.png
# A complete short-header image still loads: the check counts the data, not the header.
printf 'P5 64 64 255\n' >full.pgm
head -c 4096 /dev/zero >>full.pgm
run full.pgm
[ "$RC" -le 1 ] || fail "full.pgm: exit $RC ($ERR)"

# Bad option values: exit 2 naming the option.
expect_error 2 "--max x" --max x white.png
expect_error 2 "--max 0" --max 0 white.png
expect_error 2 "--max 65" --max=65 white.png
expect_error 2 "--max needs a value" white.png --max
expect_error 2 "--roi 1,2" --roi 1,2 white.png
expect_error 2 "--roi 0,0,63,64" --roi 0,0,63,64 white.png
expect_error 2 "--dpi 0" --dpi 0 white.png
expect_error 2 "--rotation 3" --rotation 3 white.png
expect_error 2 "unknown symbology 'code93'" --symbologies qr,code93 white.png
expect_error 2 "--set 12" --set 12 white.png
expect_error 2 "--set 0x40003004=5" --set 0x40003004=5 white.png
expect_error 2 "--set 0x40010302=1: its symbology is not enabled" --symbologies qr --set 0x40010302=1 white.png
expect_error 2 "--set 0x40004001=99: value out of range" --set 0x40004001=99 white.png
expect_error 2 "--set 0x12345678=1: no such property" --set 0x12345678=1 white.png
expect_error 2 "unknown option --bogus" --bogus white.png
expect_error 2 "--json takes no value" --json=1 white.png
expect_error 2 "no image given" --json
# A region that does not fit the image is the file's error.
expect_error 2 "white.png: --roi 0,0,200,200" --roi 0,0,200,200 white.png

# Valid images without a symbol: exit 1, nothing printed. Small images are
# padded to the engine's minimum size.
for image in white.png small_rgba.png colour.bmp grey.jpg white.pgm pixel.gif noise.png; do
    run "$image"
    [ "$RC" -eq 1 ] || fail "$image: exit $RC, wanted 1 (stderr: $ERR)"
    [ -z "$OUT$ERR" ] || fail "$image: unexpected output: $OUT $ERR"
done
run --json --symbologies code39,ean --max 4 --dpi 300 --rotation 2 --roi 0,0,64,64 \
    --set 0x40010302=1 --set 0x4000300c=-5 white.png grey.jpg
[ "$RC" -eq 1 ] || fail "accepted options: exit $RC (stderr: $ERR)"
run --symbologies all -- white.png
[ "$RC" -eq 1 ] || fail "-- before a file: exit $RC (stderr: $ERR)"

# No input makes it crash: cut images at many lengths.
for image in noise.png grey.jpg colour.bmp pixel.gif white.pgm; do
    size=$(wc -c <"$image")
    for length in 1 6 8 16 33 57 100 $((size / 3)) $((size / 2)) $((size - 1)); do
        [ "$length" -lt "$size" ] || continue
        head -c "$length" "$image" >cut.img
        run cut.img
        if [ "$RC" -ne 1 ] && [ "$RC" -ne 2 ]; then fail "$image cut at $length: exit $RC"; fi
    done
done
{ printf '\x89PNG\r\n\x1a\n'; head -c 300 noise.png | tail -c 200; } >garbled.png
run garbled.png
[ "$RC" -eq 2 ] || fail "garbled.png: exit $RC"

# eval on a made-up corpus: one set that misses, one that passes.
mkdir -p sets/qrcode-1 sets/falsepositives-1 sets/notes
cp white.png sets/qrcode-1/blank.png
printf 'hello\n' >sets/qrcode-1/blank.txt
cp white.png sets/qrcode-1/unlabelled.png
cp white.png sets/falsepositives-1/blank.png
run eval sets
[ "$RC" -eq 1 ] || fail "eval sets: exit $RC, wanted 1 (stderr: $ERR)"
expect_contains "$OUT" "set" "eval table"
expect_contains "$OUT" "time (ms)" "eval table"
echo "$OUT" | grep -Eq '^qrcode-1 +0/1 +0\.0% +[0-9.]+$' || fail "eval row of qrcode-1: $OUT"
echo "$OUT" | grep -Eq '^falsepositives-1 +1/1 +100\.0% +[0-9.]+$' || fail "eval row of falsepositives-1: $OUT"
echo "$OUT" | grep -Eq '^total +1/2 +50\.0% +[0-9.]+$' || fail "eval total: $OUT"
expect_contains "$ERR" "unlabelled.png: no expectation" "eval warnings"
expect_contains "$ERR" "notes: the folder name names no known set" "eval warnings"

run eval --verbose --rotate 90,180 sets
[ "$RC" -eq 1 ] || fail "eval --rotate: exit $RC"
echo "$OUT" | grep -Eq '^qrcode-1 +0/3 ' || fail "eval --rotate row: $OUT"
echo "$OUT" | grep -Eq '^total +3/6 ' || fail "eval --rotate total: $OUT"
expect_contains "$OUT" 'qrcode-1/blank.png: expected "hello\x0a", got nothing' "eval misses"
expect_contains "$OUT" 'qrcode-1/blank.png @180: expected' "eval misses"

run eval sets/falsepositives-1/
[ "$RC" -eq 0 ] || fail "eval of one passing set: exit $RC"
echo "$OUT" | grep -Eq '^falsepositives-1 +1/1 ' || fail "eval of one set folder: $OUT"

cp truncated.png sets/falsepositives-1/broken.png
expect_error 2 "broken.png" eval sets/falsepositives-1
expect_error 2 "nowhere: no such folder" eval nowhere
expect_error 2 "no set folders" eval sets/notes
expect_error 2 "--rotate 45" eval --rotate 45 sets
expect_error 2 "no folder given" eval --verbose

# With the stand-in engine: what the tool sets, in which order, and how it
# prints what the engine delivers.

# fake RESULTS ARGS...: runs vyko on the stand-in engine delivering RESULTS
# (a file, see fake_engine.cc); LOG holds its calls joined by '|'.
fake() {
    local results=$1
    shift
    : >"$WORK/fake.log"
    LD_LIBRARY_PATH="$FAKE_ENGINE_DIR" VYKO_FAKE_LOG="$WORK/fake.log" VYKO_FAKE_RESULTS="$results" \
        "$VYKO" "$@" >"$WORK/out" 2>"$WORK/err"
    RC=$?
    OUT=$(cat "$WORK/out")
    ERR=$(cat "$WORK/err")
    LOG=$(tr '\n' '|' <"$WORK/fake.log")
}

expect_log() {
    local sequence=$1 what=$2
    case "$LOG" in *"$sequence"*) ;; *) fail "$what: calls lack '$sequence': $LOG" ;; esac
}

: >none.results
fake none.results --symbologies code39,qr --max 3 --dpi 300 --rotation 2 --roi 10,12,64,64 \
    --set 0x40010302=1 --set 0x40004004=0xffffffff white.png
[ "$RC" -eq 1 ] || fail "stand-in without results: exit $RC (stderr: $ERR)"
expect_log "create|set 0x40003001 80|set 0x40003002 100|set 0x40003005 100|set 0x4000300d 1|\
set 0x40003004 address|set 0x40001001 address|set 0x40004002 10,12,64,64|\
set 0x40010301 1|set 0x40010901 1|set 0x40004001 3|set 0x4000300c 2|set 0x40010902 1|\
set 0x4000300e 300|set 0x4000300f 300|set 0x40010302 1|set 0x40004004 -1|\
decode 100x80 stride 100 format 1 mean 255|" "options in order"

fake none.results white.png
expect_log "set 0x40001001 address|set 0x40010201 1|set 0x40010301 1|set 0x40010501 1|set 0x40010101 1|\
set 0x40010401 1|set 0x40010901 1|set 0x40011201 1|set 0x40011001 1|\
set 0x40004001 64|set 0x40010404 1|set 0x40010902 1|set 0x4000300e 200|set 0x4000300f 200|decode" \
    "default symbologies, maxSymbols, EAN/UPC check digit, QR identifier for the text, resolution"
fake none.results --no-check-digit --symbologies ean white.png
case "$LOG" in *"0x40010404"*) fail "--no-check-digit still keeps the check digit: $LOG" ;; esac
fake none.results --symbologies qr --set 0x40010902=0 white.png
case "$LOG" in *"set 0x40010902 1"*) fail "--set of the QR identifier is overridden: $LOG" ;; esac

fake none.results small_rgba.png colour.bmp white.pgm pixel.gif
expect_log "decode 64x64 stride 192 format 0 mean 255|" "small RGBA image padded, composited on white"
expect_log "decode 80x70 stride 240 format 0 " "RGB image"
expect_log "decode 70x66 stride 70 format 1 mean 255|" "grey image"

cat >symbols.results <<'RESULTS'
0x80008 0 0 1 2 3 4 5 6 7 8 34303036333831333333393331
256 0 1 -1 0 10 0 -1 10 10 10 6122625c5c01ffe697a5
0x20008 0 0 0 0 0 0 0 0 0 0 3031323334353635
4 5 0 0 0 0 0 0 0 0 0 -
256 0 0 0 0 0 0 0 0 0 0 5d51325c30303030323093fa967b0a
256 0 0 0 0 0 0 0 0 0 0 5d5131
RESULTS
fake symbols.results --bytes white.png
[ "$RC" -eq 0 ] || fail "stand-in with results: exit $RC (stderr: $ERR)"
expected_bytes='white.png: ean13: 4006381333931
white.png: qr: a"b\\\x01\xff\xe6\x97\xa5
white.png: upce: 01234565
white.png: code39: 
white.png: qr: \000020\x93\xfa\x96{\x0a
white.png: qr: ]Q1'
[ "$OUT" = "$expected_bytes" ] || fail "--bytes output: $OUT"
[ -z "$ERR" ] || fail "six symbols under the default --max: $ERR"
# Text: the identifier the tool asked for is taken off again; ECI 20 is
# Shift JIS; control characters stay visible; "]Q1" is data, no identifier.
fake symbols.results white.png
[ "$(echo "$OUT" | sed -n 5,6p)" = 'white.png: qr: 日本\x0a
white.png: qr: ]Q1' ] || fail "text output: $OUT"

# A decode that reached maxSymbols says so; the symbols are still printed.
for max in "--max 6" "--max 2" "--set 0x40004001=3"; do
    # shellcheck disable=SC2086
    fake symbols.results $max white.png
    [ "$RC" -eq 0 ] || fail "$max: exit $RC"
    [ "$(echo "$OUT" | wc -l)" -eq 6 ] || fail "$max: the stand-in's six symbols: $OUT"
    expect_contains "$ERR" "white.png: stopped at ${max: -1} symbols, the most asked for (--max)" "$max"
done

fake symbols.results --json white.png grey.jpg
[ "$RC" -eq 0 ] || fail "stand-in --json: exit $RC (stderr: $ERR)"
first=$(echo "$OUT" | sed -n 1p)
second=$(echo "$OUT" | sed -n 2p)
[ "$first" = '{"file":"white.png","symbology":"ean13","id":524296,"variant":8,"modifier":0,"text":"4006381333931","data":"4006381333931","hex":"34303036333831333333393331","corners":[[1,2],[3,4],[5,6],[7,8]],"position":[[1,2],[3,4],[7,8],[5,6]],"orientation":45,"rotated":false}' ] ||
    fail "JSON of an EAN-13: $first"
# A rotated find has its corners in image order: its own top-left is P1.
case "$second" in
*'"data":"a\"b\\\\\u0001\u00ff日","hex":"6122625c5c01ffe697a5","corners":[[-1,0],[10,0],[-1,10],[10,10]],"position":[[10,0],[10,10],[-1,10],[-1,0]],"orientation":90,"rotated":true}') ;;
*) fail "JSON of a QR Code: $second" ;;
esac
echo "$OUT" | grep -qF '"text":"日本\n","data":"\\000020\u0093\u00fa\u0096{\n","hex":"5c30303030323093fa967b0a"' ||
    fail "JSON text of a QR Code with ECI 20: $OUT"
[ "$(echo "$OUT" | grep -c '"file":"grey.jpg"')" -eq 6 ] || fail "JSON of the second file: $OUT"
echo "$OUT" | grep -q '"symbology":"code39","id":4,"variant":0,"modifier":5,"text":"","data":"","hex":""' ||
    fail "JSON of empty data: $OUT"

# Standard input, several threads in input order, the annotated image.
fake symbols.results --bytes - <white.png
[ "$(echo "$OUT" | sed -n 1p)" = '-: ean13: 4006381333931' ] || fail "standard input: $OUT"
expect_error 2 "standard input (-) can be read only once" - -
fake symbols.results -j 3 white.png grey.jpg colour.bmp white.pgm pixel.gif small_rgba.png
[ "$RC" -eq 0 ] || fail "-j 3: exit $RC (stderr: $ERR)"
files_in_order=$(echo "$OUT" | cut -d: -f1 | uniq | tr '\n' ' ')
[ "$files_in_order" = "white.png grey.jpg colour.bmp white.pgm pixel.gif small_rgba.png " ] ||
    fail "-j 3 output order: $files_in_order"
[ "$(echo "$OUT" | wc -l)" -eq 36 ] || fail "-j 3: $(echo "$OUT" | wc -l) lines, wanted 36"
expect_error 2 "-j 0" -j 0 white.png
expect_error 2 "--annotate draws on one image" --annotate out.png white.png grey.jpg
fake symbols.results --annotate annotated.png white.png
[ "$RC" -eq 0 ] || fail "--annotate: exit $RC (stderr: $ERR)"
fake none.results annotated.png
expect_log "decode 100x80 stride 300 format 0 " "--annotate writes an RGB PNG of the image's size"
expect_error 2 "cannot write" --annotate "$WORK/no/such/dir/out.png" white.png
run --version
[ "$RC" -eq 0 ] || fail "--version: exit $RC"
echo "$OUT" | grep -Eq '^vyko [0-9]+\.[0-9]+\.[0-9]+(\.[0-9]+)? \(engine [0-9]+\)$' || fail "--version: $OUT"
# A file name that is not UTF-8 keeps its bytes in the JSON: \udcHH per byte.
latin1=$(printf 'caf\xe9.png')
cp white.png "$latin1"
fake symbols.results --json "$latin1"
echo "$OUT" | sed -n 1p | grep -q '^{"file":"caf\\udce9.png",' || fail "JSON of a Latin-1 file name: $OUT"
if [ -x /usr/bin/python3 ]; then
    back=$(echo "$OUT" | sed -n 1p | /usr/bin/python3 -c \
        'import json, os, sys; sys.stdout.buffer.write(os.fsencode(json.loads(sys.stdin.read())["file"]))')
    [ "$back" = "$latin1" ] || fail "the JSON file name does not round-trip: $back"
fi

# Structured append and reader programming, from the modifier bits.
cat >sequence.results <<'RESULTS'
4096 0x30000 0 0 0 0 0 0 0 0 0 41
4096 0 0 0 0 0 0 0 0 0 0 42
RESULTS
fake sequence.results --json white.png
echo "$OUT" | sed -n 1p | grep -qF '"rotated":false,"sequence":{"index":2,"count":3,"file_id":"001002"},"reader_init":true}' ||
    fail "JSON of a structured append symbol: $OUT"
echo "$OUT" | sed -n 2p | grep -qF '"rotated":false}' || fail "JSON of a symbol standing alone: $OUT"

fake symbols.results white.png missing.png
[ "$RC" -eq 2 ] || fail "found and missing: exit $RC"

# eval: each set kind enables its symbology and options; the comparison
# rules decide.
mkdir -p fsets/codabar-1 fsets/upce-1 fsets/code39ext-1 fsets/code39-1 fsets/falsepositives-1
cp white.png fsets/codabar-1/a.png
printf 'A123B' >fsets/codabar-1/a.txt
cp white.png fsets/codabar-1/b.png
printf '999' >fsets/codabar-1/b.txt
cp white.png fsets/upce-1/a.png
printf '0012345000065\n' >fsets/upce-1/a.txt
cp white.png fsets/code39ext-1/a.png
printf 'x\0y' >fsets/code39ext-1/a.bin
cp white.png fsets/falsepositives-1/a.png
# A Code 32 among the Code 39 images is read with the Code 32 option.
cp white.png fsets/code39-1/code32-1.png
printf 'A123456788' >fsets/code39-1/code32-1.txt
cat >eval.results <<'RESULTS'
1 0 0 0 0 0 0 0 0 0 0 6131323362
0x20008 0 0 0 0 0 0 0 0 0 0 3031323334353635
RESULTS
fake eval.results eval --verbose --rotate 90 fsets
[ "$RC" -eq 1 ] || fail "eval on the stand-in: exit $RC (stderr: $ERR)"
echo "$OUT" | grep -Eq '^codabar-1 +2/4 ' || fail "eval codabar-1: $OUT"
echo "$OUT" | grep -Eq '^upce-1 +2/2 ' || fail "eval upce-1: $OUT"
echo "$OUT" | grep -Eq '^code39ext-1 +0/2 ' || fail "eval code39ext-1: $OUT"
echo "$OUT" | grep -Eq '^falsepositives-1 +0/2 ' || fail "eval falsepositives-1: $OUT"
echo "$OUT" | grep -Eq '^code39-1 +0/2 ' || fail "eval code39-1: $OUT"
echo "$OUT" | grep -Eq '^total +4/12 ' || fail "eval total: $OUT"
expect_contains "$OUT" 'codabar-1/b.png @90: expected "999", got codabar "a123b", upce "01234565"' "eval misses"
expect_contains "$OUT" 'code39ext-1/a.png: expected "x\x00y"' "eval misses"
expect_contains "$OUT" 'falsepositives-1/a.png: expected nothing, got codabar' "eval misses"
expect_log "set 0x40010101 1|set 0x40010104 1|set 0x4000300e 200|" "codabar set keeps start/stop"
expect_log "set 0x40010401 1|set 0x40010404 1|set 0x4000300e 200|" "EAN/UPC set keeps the check digit"
expect_log "set 0x40010301 1|set 0x40010303 1|set 0x4000300e 200|" "code39ext set asks for full ASCII"
expect_log "set 0x40010301 1|set 0x4000300e 200|set 0x4000300f 200|set 0x40010306 1|" "a code32- image asks for Code 32"
expect_log "set 0x40010201 1|set 0x40010301 1|set 0x40010501 1|set 0x40010101 1|\
set 0x40010401 1|set 0x40010901 1|set 0x40011201 1|set 0x40011001 1|set 0x4000300e 200|" "falsepositives enable all"
expect_log "decode 80x100 stride 80 format 1 " "eval turns the image by 90 degrees"
fake eval.results eval --all fsets/codabar-1
expect_log "set 0x40010201 1|set 0x40010301 1|set 0x40010501 1|set 0x40010101 1|\
set 0x40010401 1|set 0x40010901 1|set 0x40011201 1|set 0x40011001 1|set 0x40010104 1|set 0x40010404 1|\
set 0x40010902 1|set 0x4000300e 200|" "eval --all enables everything as vyko does"

if [ "$FAILURES" -ne 0 ]; then
    echo "$FAILURES check(s) failed" >&2
    exit 1
fi
echo "all command-line checks passed"
