#!/usr/bin/env bash
# Conversion accuracy and speed, our zv-convert beside the peers (Mozc, libkkc, Anthy, the SKK
# floor) measured in the same run, on three corpora: the development corpus, and the everyday
# set's tuning half (bench/everyday-tuning.tsv, bench/everyday-corpus.tsv's sentences among them)
# and checking half (bench/everyday-checking.tsv, never tuned on; bench/everyday_split.py).
# run_bench.py runs build/bin/zv-convert (no arguments: the build tree's shipped data) and every
# installed peer over every sentence and prints each corpus's table (sentence accuracy = exact
# match, character accuracy = 1 - total edit distance / total length, whole-run and start-up
# times); then one summary table of every row on the three corpora. Then the one-line start-up
# side by side: one process per reading for ours and each installed peer, interleaved round by
# round on one core, with each side's median wall and CPU time, page faults and peak memory and
# the median of the per-round ratios (ours / peer). Last our median and 95th-percentile time per sentence, the
# process's peak memory over the corpus and the dictionaries' size. A data check: not part of
# the test command. Each run writes into a folder of its own (dev/, tuning/, checking/ with each
# row's outputs, times and table, and summary.md), named at the end.
#
#   bench/conversion.sh [--committed] [--corpus FILE] [bench folder, default ../shared/bench]
#     --committed   take the peers' rows on the development corpus from the bench's committed
#                   results instead of running them (the halves and the start-up rows still run
#                   the installed peers)
#     --corpus FILE score this corpus alone (its meta file beside it, FILE with .meta.tsv for
#                   .tsv); the peers are run on it
#   ZV_BENCH_CPU    the core the start-up rounds run on (default 7)
#   ZV_BENCH_OUT    the run's folder (default a new one under ${TMPDIR:-/tmp}/zv-conversion-bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
peers=--peers
corpus=()
while [ $# -gt 0 ]; do
  case "$1" in
    --committed) peers=; shift ;;
    --corpus)
      [ -f "${2:-}" ] || { echo "conversion.sh: --corpus needs a file" >&2; exit 2; }
      corpus=(--corpus "$2" --meta "${2%.tsv}.meta.tsv"); shift 2 ;;
    *) break ;;
  esac
done
if [ ${#corpus[@]} -gt 0 ] && [ -z "$peers" ]; then
  echo "conversion.sh: the committed peer results are for the development corpus only" >&2
  exit 2
fi
bench=${1:-$root/../shared/bench}
convert=${ZV_CONVERT:-$root/build/bin/zv-convert}
data=$(dirname "$convert")/../share/zorivane2
cpu=${ZV_BENCH_CPU:-7}

[ -f "$bench/run_bench.py" ] || { echo "conversion.sh: no run_bench.py in $bench" >&2; exit 2; }
if [ ! -x "$convert" ]; then
  echo "conversion.sh: $convert does not exist: build zv-convert and the shipped data first" >&2
  echo "  (cmake --build build && cmake --build build --target shipped_data)" >&2
  exit 1
fi
# Our outputs, times and tables stay for error analysis (score.py, bench/conversion_errors.py).
out=${ZV_BENCH_OUT:-${TMPDIR:-/tmp}/zv-conversion-bench/$(date -u +%Y%m%dT%H%M%SZ)}
mkdir -p "$out"

# A corpus other than the development corpus has no committed peer results: the peers must run.
need_peers() {
  local f
  for f in /usr/bin/mozc_emacs_helper /usr/bin/kkc /usr/include/anthy/anthy.h /usr/bin/skk; do
    [ -e "$f" ] || { echo "conversion.sh: $f is missing: bash $bench/install-peers.sh first" >&2; exit 1; }
  done
}

runs=()
if [ ${#corpus[@]} -gt 0 ]; then
  need_peers
  # shellcheck disable=SC2086
  python3 "$bench/run_bench.py" $peers "${corpus[@]}" --out "$out" ours "$convert"
else
  # shellcheck disable=SC2086
  python3 "$bench/run_bench.py" $peers --out "$out/dev" ours "$convert"
  runs+=("development corpus=$bench/dev-corpus.tsv=$out/dev")
  need_peers
  for half in tuning checking; do
    python3 "$bench/run_bench.py" --peers --corpus "$root/bench/everyday-$half.tsv" \
      --meta "$root/bench/everyday-$half.meta.tsv" --out "$out/$half" ours "$convert"
    runs+=("everyday, $half half=$root/bench/everyday-$half.tsv=$out/$half")
  done
  # One table: every row, exact / character accuracy on each corpus.
  python3 - "$bench" "${runs[@]}" <<'PY' | tee "$out/summary.md"
import os, sys
sys.path.insert(0, sys.argv[1])
from score import load_corpus, norm, edit_distance
runs = [r.split('=') for r in sys.argv[2:]]
rows, cells = [], {}
for title, corpus, folder in runs:
    expected = [norm(e) for _, e in load_corpus(corpus)]
    for name in sorted(f[:-4] for f in os.listdir(folder) if f.endswith('.out')):
        got = [norm(l.rstrip('\n')) for l in open(os.path.join(folder, name + '.out'), encoding='utf-8')]
        got = (got + [''] * len(expected))[:len(expected)]
        exact = sum(g == e for g, e in zip(got, expected)) / len(expected)
        char = 1 - sum(edit_distance(g, e) for g, e in zip(got, expected)) / sum(map(len, expected))
        cells[name, title] = '%.1f / %.1f' % (exact * 100, char * 100)
        if name not in rows:
            rows.append(name)
rows.sort(key=lambda n: (n != 'ours', n))
print('\nOne run, exact %% / character %% (%s)' % ', '.join(
    '%s: %d sentences' % (t, len(load_corpus(c))) for t, c, _ in runs))
print('| converter | ' + ' | '.join(t for t, _, _ in runs) + ' |')
print('|---|' + '---:|' * len(runs))
for n in rows:
    print('| %s | %s |' % (n, ' | '.join(cells.get((n, t), '-') for t, _, _ in runs)))
PY
fi

# One-line start-up, interleaved; per-sentence latency and peak memory over the corpus.
python3 - "$convert" "$bench" "$cpu" <<'PY'
import os, resource, shutil, statistics, subprocess, sys, tempfile, time
cmd, bench, cpu = sys.argv[1], sys.argv[2], sys.argv[3]
corpus = os.path.join(bench, 'dev-corpus.tsv')
lines = [l.split('\t')[0] for l in open(corpus, encoding='utf-8') if l.strip()]
py, p = sys.executable, os.path.join(bench, 'peers')
peers = {  # as run_bench.py runs them, with what each needs installed
    'mozc': ([py, os.path.join(p, 'mozc.py')], '/usr/bin/mozc_emacs_helper'),
    'libkkc': ([py, os.path.join(p, 'kkc.py')], '/usr/bin/kkc'),
    'anthy': ([os.path.join(p, 'anthy.sh')], '/usr/include/anthy/anthy.h'),
}
sides = {'ours': [cmd]}
sides.update({n: c for n, (c, need) in peers.items() if os.path.exists(need)})
# Anthy's converter without its script's harness (built by anthy.sh), the strictest yardstick.
bare = os.path.join(os.environ.get('BENCH_BUILD', '/tmp/bench-build'), 'anthy_conv')
if 'anthy' in sides and os.access(bare, os.X_OK):
    sides['anthy-bare'] = [bare]
home = tempfile.mkdtemp(prefix='zv-startup-')
env = dict(os.environ, HOME=home)
peakfile = os.path.join(home, 'peak')

# Wall and CPU time of one run, and its peak memory and page faults as time(1) reports them
# (a small process that forks: the peak is the converter's own, not this interpreter's; the
# faults are the converter's with taskset's before it runs, alike for every side).
def one(argv, text):
    t = time.perf_counter()
    child = subprocess.Popen(['/usr/bin/time', '-f', '%M %R %F', '-o', peakfile, 'taskset', '-c', cpu] + argv,
                             stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, env=env)
    child.stdin.write(text.encode()); child.stdin.close()
    _, _, ru = os.wait4(child.pid, 0)
    child.returncode = 0
    wall = (time.perf_counter() - t) * 1000
    try:
        peak, minor, major = (int(f) for f in open(peakfile).read().split()[-3:])
    except (OSError, ValueError):
        peak = minor = major = 0
    return wall, (ru.ru_utime + ru.ru_stime) * 1000, peak / 1024, minor + major

for argv in sides.values():  # a first untimed run each: the files in the page cache
    one(argv, lines[0] + '\n')
rows = {n: [] for n in sides}
names = list(sides)
rounds = 21
for r in range(rounds):
    text = lines[r * 97 % len(lines)] + '\n'
    order = names[r % len(names):] + names[:r % len(names)]
    got = {n: one(sides[n], text) for n in order}
    for n in names:
        rows[n].append(got[n])
shutil.rmtree(home, ignore_errors=True)
med = lambda v: statistics.median(v)
print('\nOne-line start-up, %d interleaved rounds on core %s (medians; anthy-bare: its converter without the script)' % (rounds, cpu))
print('| converter | wall ms | CPU ms | page faults | peak MB | ours / it, wall | ours / it, CPU | ours / it, faults |')
print('|---|---:|---:|---:|---:|---:|---:|---:|')
for n in names:
    w = [x[0] for x in rows[n]]; c = [x[1] for x in rows[n]]; m = [x[2] for x in rows[n]]; f = [x[3] for x in rows[n]]
    rw = [a[0] / b[0] for a, b in zip(rows['ours'], rows[n])]
    rc = [a[1] / b[1] for a, b in zip(rows['ours'], rows[n]) if b[1] > 0]
    rf = [a[3] / b[3] for a, b in zip(rows['ours'], rows[n]) if b[3] > 0]
    ratio = lambda v: '-' if n == 'ours' or not v else '%.2f' % med(v)
    print('| %s | %.1f | %.1f | %d | %.1f | %s | %s | %s |' % (n, med(w), med(c), med(f), med(m), ratio(rw), ratio(rc),
          ratio(rf)))

proc = subprocess.Popen([cmd], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, encoding='utf-8', bufsize=1)
times = []
for l in lines:
    t = time.perf_counter()
    proc.stdin.write(l + '\n'); proc.stdin.flush()
    proc.stdout.readline()
    times.append((time.perf_counter() - t) * 1000)
peak = 0
try:
    for s in open('/proc/%d/status' % proc.pid):
        if s.startswith('VmHWM:'):
            peak = int(s.split()[1])
except OSError:
    pass
proc.stdin.close(); proc.wait()
times.sort()
print('\nours: median %.2f ms/sentence, 95th percentile %.2f ms, peak memory over the corpus %.1f MB'
      % (statistics.median(times), times[int(len(times) * 0.95)], peak / 1024))
PY
size=$( (du -cb "$data"/grammar.gdic "$data"/main.dic "$data"/ruigigo.dic 2>/dev/null || true) | tail -1 | cut -f1)
echo "ours: dictionary size $((size / 1024)) KB (grammar, main dictionary, thesaurus)"
echo "this run's outputs and tables: $out"
