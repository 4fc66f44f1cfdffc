# shellcheck shell=bash
# The test command's run root, sourced by test.sh: one folder that takes everything a run writes
# outside the clone.
#
# `make_run_root` makes a new root for this shell's run and prints its path; `remove_stale_run_roots`
# removes the roots of runs that were killed. A root's name carries its run's process identity.
#
# Sockets live below the root, and a socket's path must fit in 107 bytes. The longest is Chromium's
# <root>/tmp/.org.chromium.Chromium.XXXXXX/SingletonSocket (51 bytes below the root); with some
# room for the others, a root may be 48 bytes long. Below a longer TMPDIR the root is a short
# folder of its own in /tmp.
readonly run_root_max_length=48
readonly short_runs_parent=/tmp

# "<pid>-<start time>" of a running process, empty when there is none: a process id alone may
# have been reused.
process_identity() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  read -ra fields <<<"${stat##*) }"
  echo "$1-${fields[19]}"
}

make_run_root() {
  local identity root
  identity=$(process_identity $$)
  root=$(mktemp -d "${TMPDIR:-/tmp}/halvorine-test-run.$identity.XXXXXX")
  if ((${#root} > run_root_max_length)); then
    rmdir -- "$root"
    root=$(mktemp -d "$short_runs_parent/hvt-$identity.XXXXXX")
  fi
  echo "$root"
}

remove_stale_run_roots() {
  local old_root owner
  for old_root in "${TMPDIR:-/tmp}"/halvorine-test-run.* "$short_runs_parent"/hvt-*; do
    # Only this user's folders named as make_run_root names them.
    [[ -d $old_root && ! -L $old_root && -O $old_root &&
      ${old_root##*/} =~ ^(halvorine-test-run\.|hvt-)([0-9]+-[0-9]+)\.[A-Za-z0-9]{6}$ ]] || continue
    owner=${BASH_REMATCH[2]}
    if [[ $(process_identity "${owner%%-*}") != "$owner" ]]; then
      rm -rf -- "$old_root"
    fi
  done
}
