#!/usr/bin/env bash
# Packing 3,000 loose files of 1-64 KiB into one file: qrvpack side by side
# with `tar -cf` of the same files and with `cat` of them into one file (the
# floor: every byte read once and written once). Then qrvpack's peak memory,
# which should be the inputs' total plus a small constant.
#
# Usage: bench/pack_vs_tar.sh [BUILD_DIR]   (a Release build; default build-release)
# Needs hyperfine and GNU time (apt-get install hyperfine time); farm-bench,
# where present, adds paired ratios.
set -euo pipefail

build=${1:-build-release}
qrvpack=$(realpath "$build/bin/qrvpack")
[ -x "$qrvpack" ] || { echo "no qrvpack in $build/bin" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is not installed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir in

# The same 3,000 sizes on every run: bash's generator with a fixed seed.
RANDOM=4242
for i in $(seq -w 1 3000); do
  size=$(( 1024 + (RANDOM * 32768 + RANDOM) % (65536 - 1024 + 1) ))
  head -c "$size" /dev/urandom > "in/f$i.dat"
done
total=$(cat in/* | wc -c)
echo "inputs: 3000 files, $total bytes"

# Files are named with their extension, so qrvpack guesses each type as it
# would in ordinary use (two opens per file).
hyperfine --warmup 2 --runs 15 --export-markdown "$work/results.md" \
  --command-name qrvpack "'$qrvpack' -! out.qrv in/*" \
  --command-name 'tar -cf' 'tar -cf out.tar in/*' \
  --command-name cat 'cat in/* > out.cat'
cat "$work/results.md"

ls -l out.qrv out.tar out.cat

# Paired runs (A B A B ...) give ratios that survive a busy machine; the
# CPU ratio is the steadier figure where other work shares the cores.
if command -v farm-bench >/dev/null; then
  farm-bench -n 15 --warmup 2 --vs "sh -c 'exec tar -cf out.tar in/*'" \
    -- sh -c "exec '$qrvpack' -! out.qrv in/*" | tail -13
  farm-bench -n 15 --warmup 2 --vs "sh -c 'exec cat in/* > out.cat'" \
    -- sh -c "exec '$qrvpack' -! out.qrv in/*" | tail -13
fi

/usr/bin/time -v "$qrvpack" -! out.qrv in/* 2> time.txt
peak_kib=$(sed -n 's/.*Maximum resident set size (kbytes): //p' time.txt)
echo "qrvpack peak resident set: $peak_kib KiB; inputs: $(( total / 1024 )) KiB;" \
  "overhead: $(( peak_kib - total / 1024 )) KiB"
