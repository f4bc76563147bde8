#!/usr/bin/env bash
# Runs a command on an X server of its own, as xvfb-run does, but side by
# side with others: Xvfb chooses a free display number itself (-displayfd;
# its sockets are taken or not in one step), where xvfb-run picks the
# first number without a lock file and then starts a server on it, which
# another run may take meanwhile.
#   own-x-server.sh [XVFB-ARGUMENTS... --] COMMAND [ARGUMENTS...]
# The server asks for a MIT-MAGIC-COOKIE-1 from $XAUTHORITY, a file of its
# own; it never listens on TCP. Exits with the command's status.
set -u
args=("$@")
server_args=()
for i in "${!args[@]}"; do
  if [ "${args[$i]}" = "--" ]; then
    server_args=("${args[@]:0:i}")
    set -- "${args[@]:i+1}"
    break
  fi
done
if [ "$#" -eq 0 ]; then
  echo "own-x-server.sh: no command" >&2
  exit 2
fi

dir="$(mktemp -d "${TMPDIR:-/tmp}/kolva-x.XXXXXX")"
server=""
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

# The server reads every cookie of its file at its start, whatever display
# the entry names; the clients look for the entry of their display.
cookie="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
export XAUTHORITY="$dir/Xauthority"
: >"$XAUTHORITY"
xauth -q -f "$XAUTHORITY" add :0 MIT-MAGIC-COOKIE-1 "$cookie" || exit 1
mkfifo "$dir/display"
Xvfb -displayfd 3 -nolisten tcp -auth "$XAUTHORITY" "${server_args[@]}" 3>"$dir/display" 2>"$dir/server.log" &
server=$!
# The number comes once the server takes connections; an end before that
# closes the pipe empty.
number=""
read -r -t 120 number <"$dir/display"
if ! [[ "$number" =~ ^[0-9]+$ ]]; then
  echo "own-x-server.sh: Xvfb did not start:" >&2
  cat "$dir/server.log" >&2
  exit 1
fi
xauth -q -f "$XAUTHORITY" add ":$number" MIT-MAGIC-COOKIE-1 "$cookie" || exit 1
export DISPLAY=":$number"
"$@"
status=$?
exit "$status"
