#!/usr/bin/env bash
# Start-up of the Halvorine window against a bare WebKitGTK window showing the same page (bare)
# and one showing a page of one line (bare-small): the time to the page's load-finished, the
# start to an interactive shell (the program's rail and view header in the page, the small page's
# line; the same page without the program's bridge has no shell), and the memory (RSS and PSS of
# the program and its WebKit processes). The program starts with a linked profile, so that it
# opens on its shell rather than on onboarding.
# Prints the median of each and the ratios; fails only when a run fails, never on the figures.
# With a baseline build folder (another version's build with these bench programs), its program
# runs in the same rounds, as "baseline", so that both meet the same machine load.
#
#   bench/window/window_startup.sh [build folder] [runs] [baseline build folder]
#
# Runs under its own Xvfb and private session (scripts/with-test-session.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-5}
baseline=${3:+$(cd "$3" && pwd)}

if [[ "${HALVORINE_BENCH_INSIDE:-}" != 1 ]]; then
  export HALVORINE_BENCH_INSIDE=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$root/scripts/with-test-session.sh" \
    "$0" "$build" "$runs" ${baseline:+"$baseline"}
fi

# The session's own keyring and data folder: a linked watch, onboarding done, and every address
# on a loopback port that refuses, so that nothing leaves the machine or waits on a network.
PYTHONPATH="$root/tests/gui" python3 - <<'PY'
import json
import halvorine_window as gui

gui.store_linked_watch(gui.refused_url())
folder = gui.data_directory()
folder.mkdir(parents=True, exist_ok=True)
(folder / "settings.json").write_text(json.dumps({
    "relayUrl": gui.refused_url(), "provider": "ollama", "ollamaUrl": gui.refused_url(),
    "ollamaModel": "qwen3:8b", "workspaceRoots": [], "autonomous": False,
    "automaticUpdates": False, "onboardingComplete": True,
}))
PY

figures=$(mktemp)
baseline_figures=$(mktemp)
trap 'rm -f "$figures" "$baseline_figures"' EXIT

# run <program> <figures file> [small]
run() {
  local status=0
  timeout 60 "$1" "$2" "$(date +%s%N)" "${@:3}" || status=$?
  if ((status != 0)); then
    echo "window_startup: $1 ${*:3} failed with status $status" >&2
    exit 1
  fi
}

# One run of each first, to fill the shader and font caches; then alternate.
for round in $(seq 0 "$runs"); do
  [[ $round == 0 ]] && out=/dev/null || out=$figures
  run "$build/halvorine_window_bench" "$out"
  if [[ -n $baseline ]]; then
    [[ $round == 0 ]] && baseline_out=/dev/null || baseline_out=$baseline_figures
    run "$baseline/halvorine_window_bench" "$baseline_out"
  fi
  run "$build/bare_window_bench" "$out"
  run "$build/bare_window_bench" "$out" small
done

python3 - "$figures" "$baseline_figures" <<'PY'
import statistics, sys
rows = {}
for path, renamed in ((sys.argv[1], {}), (sys.argv[2], {"halvorine": "baseline"})):
    for line in open(path):
        variant, *pairs = line.split()
        values = dict(pair.split("=") for pair in pairs)
        rows.setdefault(renamed.get(variant, variant), []).append(
            {k: float(v) for k, v in values.items()})
median = {v: {k: statistics.median(r[k] for r in runs) for k in runs[0]} for v, runs in rows.items()}
columns = (("startup_ms", "load ms", 1, ".0f"), ("shell_ms", "shell ms", 1, ".0f"),
           ("rss_kib", "RSS MiB", 1024, ".1f"), ("pss_kib", "PSS MiB", 1024, ".1f"),
           ("processes", "processes", 1, ".0f"))

def cell(value, form):
    return f"{'-':>10}" if value is None else f"{value:10{form}}"

print(f"{'':24}" + "".join(f"{title:>10}" for _, title, _, _ in columns)
      + f"   ({len(rows['bare'])} runs, medians; load: to load-finished, shell: to interactive)")
programs = [variant for variant in ("halvorine", "baseline") if variant in median]
for variant in (*programs, "bare", "bare-small"):
    m = median[variant]
    print(f"{variant:24}" + "".join(
        cell(m[key] / scale if key in m else None, form) for key, _, scale, form in columns))
for program in programs:
    for yardstick in ("bare", "bare-small"):
        p, y = median[program], median[yardstick]
        print(f"{program + ' ÷ ' + yardstick:24}" + "".join(
            cell(p[key] / y[key] if key in y and key != "processes" else None, ".2f")
            for key, _, _, _ in columns))
PY
