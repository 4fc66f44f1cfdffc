#!/usr/bin/env bash
# Start-up to the page's load-finished and the memory (RSS and PSS of the program and its WebKit
# processes) of the Halvorine window against a bare WebKitGTK window showing the same page, and
# against one showing a page of one line (bare-small). The start to an interactive shell is
# printed by bench/window/window_idle.py.
# Prints the median of each and the ratios; fails only when a run fails, never on the figures.
#
#   bench/window/window_startup.sh [build folder] [runs]
#
# Runs under its own Xvfb and private session (scripts/with-test-session.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-5}

if [[ "${HALVORINE_BENCH_INSIDE:-}" != 1 ]]; then
  export HALVORINE_BENCH_INSIDE=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$root/scripts/with-test-session.sh" \
    "$0" "$build" "$runs"
fi

figures=$(mktemp)
trap 'rm -f "$figures"' EXIT
# One run of each first, to fill the shader and font caches; then alternate.
for round in $(seq 0 "$runs"); do
  [[ $round == 0 ]] && out=/dev/null || out=$figures
  timeout 60 "$build/halvorine_window_bench" "$out" "$(date +%s%N)"
  timeout 60 "$build/bare_window_bench" "$out" "$(date +%s%N)"
  timeout 60 "$build/bare_window_bench" "$out" "$(date +%s%N)" small
done

python3 - "$figures" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    variant, *pairs = line.split()
    values = dict(pair.split("=") for pair in pairs)
    rows.setdefault(variant, []).append({k: float(v) for k, v in values.items()})
median = {v: {k: statistics.median(r[k] for r in runs) for k in runs[0]} for v, runs in rows.items()}
print(f"{'':10} {'start-up ms':>12} {'RSS MiB':>9} {'PSS MiB':>9} {'processes':>9}   ({len(rows['bare'])} runs, medians)")
for variant in ("halvorine", "bare", "bare-small"):
    m = median[variant]
    print(f"{variant:10} {m['startup_ms']:12.0f} {m['rss_kib']/1024:9.1f} {m['pss_kib']/1024:9.1f} {m['processes']:9.0f}")
h, b = median["halvorine"], median["bare"]
print(f"{'ratio':10} {h['startup_ms']/b['startup_ms']:12.2f} {h['rss_kib']/b['rss_kib']:9.2f} {h['pss_kib']/b['pss_kib']:9.2f}")
PY
