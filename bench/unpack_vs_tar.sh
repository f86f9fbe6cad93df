#!/bin/sh
# Extracting an archive of 3,000 resources of 1-64 KiB with qrvunpack, side by
# side with tar -xf of the same files. The data are made in a temporary
# directory; the archive is built by qrvpack from the same files as the tar.
#
#   bench/unpack_vs_tar.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR defaults to build-release (configure it with
# -DCMAKE_BUILD_TYPE=Release). Timing uses farm-bench, or hyperfine when
# farm-bench is not installed. Two cases are timed:
#   fresh:     into a new empty directory (made by mktemp -d inside the timed
#              command; all of them go when the script ends)
#   overwrite: onto the files of an earlier run (qrvunpack -!, tar's default)
set -eu

build=${1:-build-release}
runs=${2:-10}
count=3000
bin=$(cd "$build/bin" && pwd)
for tool in qrvpack qrvunpack; do
  [ -x "$bin/$tool" ] || { echo "missing $bin/$tool: build the tools first" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/unpack-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir "$work/src" "$work/runs" "$work/qrv-out" "$work/tar-out"

# Sizes from 1 KiB to 64 KiB, the same on every run of the script.
awk -v n=$count 'BEGIN { srand(42); for (i = 1; i <= n; i++) print int(1024 + rand() * 64513) }' |
  while read -r size; do
    i=$((${i:-0} + 1))
    head -c "$size" /dev/urandom > "$work/src/$(printf 'r%04d.lvl' "$i")"
  done
(cd "$work/src" && "$bin/qrvpack" "$work/data.qrv" -t LVL r*.lvl 2>/dev/null)
tar -cf "$work/data.tar" -C "$work/src" .
echo "data: $count files, $(du -sk "$work/src" | cut -f1) KiB;" \
  "archive $(wc -c < "$work/data.qrv") bytes, tar $(wc -c < "$work/data.tar") bytes"

qrv_fresh="exec $bin/qrvunpack -d \$(mktemp -d -p $work/runs) $work/data.qrv"
tar_fresh="exec tar -xf $work/data.tar -C \$(mktemp -d -p $work/runs)"
qrv_over="exec $bin/qrvunpack -! -d $work/qrv-out $work/data.qrv"
tar_over="exec tar -xf $work/data.tar -C $work/tar-out"

compare() {
  echo "== $1"
  if command -v farm-bench > /dev/null; then
    farm-bench -n "$runs" --warmup 2 --timeout 600 --vs "sh -c '$3'" -- sh -c "$2"
  else
    hyperfine -N --runs "$runs" --warmup 2 -n qrvunpack "sh -c '$2'" -n tar "sh -c '$3'"
  fi
}

compare "into a new empty directory" "$qrv_fresh" "$tar_fresh"
rm -rf "$work/runs"
"$bin/qrvunpack" -d "$work/qrv-out" "$work/data.qrv" > /dev/null 2>&1
tar -xf "$work/data.tar" -C "$work/tar-out"
compare "overwriting the files of an earlier run" "$qrv_over" "$tar_over"

# The extracted bytes are the packed files, in order.
i=0
for f in "$work"/src/r*.lvl; do
  i=$((i + 1))
  cmp -s "$f" "$(printf '%s/data%03d-%04x.lvl' "$work/qrv-out" "$i" $(((18000 + i - 1) & 0xFFFF)))" ||
    { echo "mismatch at $f" >&2; exit 1; }
done
echo "qrvunpack output checked: $i files identical to the packed ones"
