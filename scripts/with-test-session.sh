#!/usr/bin/env bash
# Runs a command inside a private desktop session for tests: a fresh HOME and XDG folders, its own
# D-Bus session bus and an unlocked gnome-keyring whose default collection is "login".
# Exits with the command's status; the folders and the keyring daemon are gone afterwards.
#
#   scripts/with-test-session.sh COMMAND [ARGS...]
#
# Inside the session HALVORINE_TEST_KEYRING_PASSWORD holds the login keyring's password and
# HALVORINE_TEST_KEYRING_PID the daemon's process id, for tests that lock or stall the keyring.
set -euo pipefail
if [[ ${1:-} == -h || ${1:-} == --help ]]; then # the comment block above, as usage
  awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$0"
  exit 0
fi

readonly keyring_password=test

run_inside_session() {
  # The daemon reads the password from standard input, creates the login keyring with it when
  # there is none yet and unlocks it; the login keyring then becomes the default collection.
  printf '%s' "$keyring_password" |
    gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  keyring_daemon_pid=$!
  trap 'kill "$keyring_daemon_pid" 2>/dev/null || true; wait "$keyring_daemon_pid" 2>/dev/null || true' EXIT

  # Ask the bus, not the keyring: a call to the keyring's name would start a second daemon
  # through D-Bus activation before ours has claimed it.
  for _ in $(seq 200); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
      grep -q 'boolean true' && break
    sleep 0.05
  done

  local default_alias=""
  for _ in $(seq 100); do
    default_alias=$(dbus-send --session --print-reply --dest=org.freedesktop.secrets \
      /org/freedesktop/secrets org.freedesktop.Secret.Service.ReadAlias string:default \
      2>/dev/null | sed -n 's/.*object path "\(.*\)"/\1/p') || true
    [[ -n "$default_alias" && "$default_alias" != "/" ]] && break
    sleep 0.05
  done
  if [[ "$default_alias" != /org/freedesktop/secrets/collection/login ]]; then
    echo "with-test-session: the keyring's default collection is not login ('$default_alias')" >&2
    return 1
  fi

  export HALVORINE_TEST_KEYRING_PASSWORD="$keyring_password"
  export HALVORINE_TEST_KEYRING_PID="$keyring_daemon_pid"
  local status=0
  "$@" || status=$?
  return "$status"
}

if [[ "${1:-}" == --inside-session ]]; then
  shift
  run_inside_session "$@"
  exit $?
fi

if (($# == 0)); then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi

session_dir=$(mktemp -d "${TMPDIR:-/tmp}/halvorine-session.XXXXXX")
trap 'rm -rf "$session_dir"' EXIT
mkdir -p "$session_dir"/{home,data,config,cache,runtime}
chmod 700 "$session_dir/runtime"

# Set before the bus starts: the daemons it activates take their environment from it.
export HOME="$session_dir/home"
export XDG_DATA_HOME="$session_dir/data"
export XDG_CONFIG_HOME="$session_dir/config"
export XDG_CACHE_HOME="$session_dir/cache"
export XDG_RUNTIME_DIR="$session_dir/runtime"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK

status=0
dbus-run-session -- "$(realpath "$0")" --inside-session "$@" || status=$?
exit "$status"
