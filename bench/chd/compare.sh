#!/usr/bin/env bash
# Times chd_decode against the reference tool's extractraw on the same
# hunks of each benchmark image, alternating runs, and prints the median wall
# time of each. Usage: bench/chd/compare.sh BENCH_IMAGE_DIR BUILD_DIR [RUNS]
set -euo pipefail
dir=$1
decode=$2/bench/chd/chd_decode
runs=${3:-5}
out=${TMPDIR:-/tmp}/chd_compare.$$
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
seconds() { local s e; s=$(date +%s%N); "$@" >/dev/null 2>&1; e=$(date +%s%N); awk -v n=$((e - s)) 'BEGIN {print n / 1e9}'; }
for image in "$dir"/bench_*.chd; do
  # The high-density track: from the hunk holding frame 45004 (tracks 1 and
  # 2 of the sheet end at LBA 45000, padded to 4 frames) to the end.
  hunks=$(chdman info -i "$image" | awk -F: '/Total Hunks/ {gsub(/[ ,]/, "", $2); print $2}')
  bytes=$(chdman info -i "$image" | awk -F: '/Hunk Size/ {gsub(/[ ,a-z]/, "", $2); print $2}')
  first=$((45004 * 2448 / bytes))
  count=$((hunks - first))
  ours=(); theirs=()
  for _ in $(seq "$runs"); do
    ours+=("$(seconds "$decode" "$image" "$out.ours" "$first" "$count")")
    theirs+=("$(seconds chdman extractraw -i "$image" -o "$out.ref" -f -ish "$first" -ih "$count")")
  done
  cmp -s "$out.ours" "$out.ref" || echo "$(basename "$image"): outputs differ"
  a=$(printf '%s\n' "${ours[@]}" | median); b=$(printf '%s\n' "${theirs[@]}" | median)
  awk -v n="$(basename "$image")" -v a="$a" -v b="$b" \
    'BEGIN {printf "%s: chd_decode %.3f s, extractraw %.3f s, ratio %.2f\n", n, a, b, a / b}'
done
rm -f "$out.ours" "$out.ref"
