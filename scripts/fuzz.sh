#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time
# (FUZZ_SECONDS, 30 by default), all at once. Starts from the seed corpus in
# fuzz/corpus and keeps what it finds under build/fuzz/corpus. A crash, a leak
# or a sanitizer report fails the run.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
seconds="${FUZZ_SECONDS:-30}"

cmake --workflow --preset fuzz

targets=(replace_extension encode picture eel_pair reduce)
pids=()
for t in "${targets[@]}"; do
  mkdir -p "build/fuzz/corpus/$t" "build/fuzz/artifacts/$t"
  LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp" ./build/fuzz/bin/fuzz_$t -max_total_time="$seconds" -rss_limit_mb=4096 -max_len=65536 \
      -print_final_stats=1 -artifact_prefix="build/fuzz/artifacts/$t/" \
      "build/fuzz/corpus/$t" "fuzz/corpus/$t" >"build/fuzz/$t.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz_$t: $(grep -m1 -E '^Done' "build/fuzz/$t.log" || echo done) (no crash)"
  else
    echo "fuzz_$t FAILED:" >&2
    tail -40 "build/fuzz/$t.log" >&2
    failed=1
  fi
done
exit $failed
