#!/bin/sh
# Instructions of wideband Speex encoding (quality 9) of the spoken fixture,
# through the QSpeex_Encode wrapper and straight through libspeex, counted by
# callgrind. Use an unsanitized build (valgrind cannot run sanitized code):
#   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release
#   cmake --build build/bench --target voice_codec_count
#   bench/voice_codec_callgrind.sh build/bench
set -eu
build=${1:-build/bench}
here=$(cd "$(dirname "$0")" && pwd)
fixture="$here/../aisdk/tests/fixtures/voice/what_time_is_it_16k.raw"
exe=$(find "$build" -name voice_codec_count -type f -perm -u+x | head -n 1)
[ -n "$exe" ] || { echo "voice_codec_count not built in $build" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
count() {
    valgrind --tool=callgrind --callgrind-out-file="$out/$1.out" "$exe" "$1" "$fixture" \
        > /dev/null 2>&1
    sed -n 's/^summary: *//p' "$out/$1.out"
}
wrapper=$(count wrapper)
raw=$(count raw)
echo "instructions, wrapper (QSpeex_Encode): $wrapper"
echo "instructions, raw libspeex:            $raw"
awk -v w="$wrapper" -v r="$raw" \
    'BEGIN { printf "wrapper overhead: %d instructions (%.2f%%)\n", w - r, (w - r) * 100 / r }'
