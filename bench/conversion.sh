#!/usr/bin/env bash
# Conversion accuracy against the development corpus: runs build/bin/zv-convert (no arguments:
# the build tree's shipped data) over every sentence with the bench's run_bench.py and prints
# the table (sentence accuracy = exact match, character accuracy = 1 - total edit distance /
# total length) with the peers' committed rows (Mozc, libkkc, Anthy), then our median and
# 95th-percentile time per sentence, peak memory and dictionary size. A data check: not part
# of the test command.
#
#   bench/conversion.sh [bench folder, default ../shared/bench]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench=${1:-$root/../shared/bench}
convert=${ZV_CONVERT:-$root/build/bin/zv-convert}
data=$(dirname "$convert")/../share/zorivane2

[ -f "$bench/run_bench.py" ] || { echo "conversion.sh: no run_bench.py in $bench" >&2; exit 2; }
if [ ! -x "$convert" ]; then
  echo "conversion.sh: $convert does not exist: build zv-convert and the shipped data first" >&2
  echo "  (cmake --build build && cmake --build build --target shipped_data)" >&2
  exit 1
fi
# Our outputs, times and table stay for error analysis (score.py, see the bench README).
out=${ZV_BENCH_OUT:-${TMPDIR:-/tmp}/zv-conversion-bench}
mkdir -p "$out"

python3 "$bench/run_bench.py" --out "$out" ours "$convert"

# Per-sentence latency (one process, one line at a time) and the process's peak memory.
python3 - "$convert" "$bench/dev-corpus.tsv" <<'PY'
import statistics, subprocess, sys, time
cmd, corpus = sys.argv[1], sys.argv[2]
lines = [l.split('\t')[0] for l in open(corpus, encoding='utf-8') if l.strip()]
p = subprocess.Popen([cmd], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, encoding='utf-8', bufsize=1)
times = []
for l in lines:
    t = time.perf_counter()
    p.stdin.write(l + '\n'); p.stdin.flush()
    p.stdout.readline()
    times.append((time.perf_counter() - t) * 1000)
peak = 0
try:
    for s in open('/proc/%d/status' % p.pid):
        if s.startswith('VmHWM:'):
            peak = int(s.split()[1])
except OSError:
    pass
p.stdin.close(); p.wait()
times.sort()
print('ours: median %.2f ms/sentence, 95th percentile %.2f ms, peak memory %.1f MB'
      % (statistics.median(times), times[int(len(times) * 0.95)], peak / 1024))
PY
size=$(du -cb "$data"/grammar.gdic "$data"/main.dic "$data"/thesaurus.dic 2>/dev/null | tail -1 | cut -f1)
echo "ours: dictionary size $((size / 1024)) KB (grammar, main dictionary, thesaurus)"
