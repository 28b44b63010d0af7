#!/usr/bin/env bash
# Local demo: runs the agent against the reference control server and loopback fakes of every
# outside service, shows its first report(s), then stops everything.
#
#   tools/demo.sh [AGENT] [--reports N] [--keep]
#
# AGENT defaults to build/sondex-client; a Windows exe (build-win/sondex-client.exe) runs under
# Wine (WINEPREFIX as the caller sets it). --reports N waits for N reports (default 1); --keep
# leaves the working directory (log file, certificates, server events) in place.
# Nothing leaves loopback: every target is 127.0.0.1, 127.0.0.2 or localhost. As root the agent
# runs in a private mount namespace whose /etc/resolv.conf names the fake DNS server
# (127.0.0.2:53), so its machine-resolver lookups stay on loopback too; without root the probe
# configuration leaves out the two DNS-lookup families.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root_dir=$(dirname "$here")
py=/usr/bin/python3
agent="$root_dir/build/sondex-client"
reports=1
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --reports) reports=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h | --help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) agent=$1; shift ;;
  esac
done
agent=$(realpath "$agent" 2>/dev/null || echo "$agent")
if [ ! -x "$agent" ]; then
  echo "demo: no agent binary at $agent; build it first:" >&2
  echo "  cmake -S . -B build -G Ninja && cmake --build build" >&2
  exit 2
fi

work=$(mktemp -d /tmp/sondex-demo.XXXXXX)
fakes_pid='' server_pid='' agent_pid='' agent_stop=TERM
stop_pid() {  # TERM (or the signal given) one process we started, then wait for it
  local pid=$1 signal=${2:-TERM}
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 0
  kill -"$signal" "$pid" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
cleanup() {
  local status=$?
  trap - EXIT INT TERM
  stop_pid "$agent_pid" "$agent_stop"
  stop_pid "$server_pid"
  stop_pid "$fakes_pid"
  if [ "$keep" = 1 ] || [ "$status" != 0 ]; then
    echo "demo: files kept in $work (agent log: $work/agent/zov-sondex.log)"
  else
    rm -rf "$work"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

wait_for_file() {  # file, pid that must stay alive, what
  for _ in $(seq 200); do
    [ -s "$1" ] && return 0
    kill -0 "$2" 2>/dev/null || { echo "demo: $3 exited early; see $work" >&2; return 1; }
    sleep 0.05
  done
  echo "demo: $3 did not start in 10 s" >&2
  return 1
}

server_args=()
if [ "$(id -u)" = 0 ]; then
  dns_host=127.0.0.2 dns_port=53
  isolate=1
else
  dns_host=127.0.0.1 dns_port=0
  isolate=0
  server_args+=(--no-local-dns)
  echo "demo: not root: the localDns and specifiedDns families are left out (the agent would"
  echo "      ask the machine's own DNS server, and configured DNS servers need port 53)."
fi

mkdir -p "$work/agent" "$work/trust"
"$py" "$here/fake_services.py" --ip-api-port 0 --ipinfo-port 0 --egress-port 0 --http-port 0 \
  --dns-host "$dns_host" --dns-port "$dns_port" --cert-dir "$work/tls" \
  --info-file "$work/fakes.json" >"$work/fakes.out" 2>&1 &
fakes_pid=$!
wait_for_file "$work/fakes.json" "$fakes_pid" "the fake services"
info() { "$py" -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' \
  "$work/fakes.json" "$1"; }

"$py" "$here/reference_server.py" --port 0 --port-file "$work/server.port" \
  --fakes "$work/fakes.json" --reports "$reports" --timeout 120 \
  --output "$work/events.jsonl" "${server_args[@]}" &
server_pid=$!
wait_for_file "$work/server.port" "$server_pid" "the reference server"

http_port=$("$py" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])')
agent_args=(
  "--websocket.client.uri=ws://127.0.0.1:$(cat "$work/server.port")/ws/"
  "--sondex.ip-api.host=$(info ip_api_host)"
  "--sondex.ipinfo.host=$(info ipinfo_host)"
  "--sondex.dns-egress.host=$(info dns_egress_host)"
  "--server.port=$http_port"
  "--logging.file.name=$work/agent/zov-sondex.log"
)
# Trust only the test CA; keep proxies and settings of the caller's environment away.
agent_env=(env -u http_proxy -u https_proxy -u HTTP_PROXY -u HTTPS_PROXY -u ALL_PROXY
  -u all_proxy "NO_PROXY=*" "no_proxy=*"
  "SSL_CERT_FILE=$(info ca_file)" "SSL_CERT_DIR=$work/trust")
for var in $(compgen -e); do
  case "$var" in
    CONFIG_* | SERVER_* | LOGGING_* | WEBSOCKET_* | SONDEX_*) agent_env+=(-u "$var") ;;
  esac
done

# Wine turns SIGINT into the console's Ctrl-C; its SIGTERM ends the exe at once.
runner=() agent_stop=TERM
case "$agent" in
  *.exe) runner=(/usr/lib/wine/wine64) agent_stop=INT ;;
esac

echo "demo: agent $agent, local endpoint http://127.0.0.1:$http_port/send"
cd "$work/agent"
if [ "$isolate" = 1 ]; then
  printf 'nameserver 127.0.0.2\n' >"$work/resolv.conf"
  # shellcheck disable=SC2016  # $1 and $@ belong to the inner shell
  "${agent_env[@]}" unshare -m sh -c 'mount --bind "$1" /etc/resolv.conf && shift && exec "$@"' \
    sh "$work/resolv.conf" "${runner[@]}" "$agent" "${agent_args[@]}" &
else
  "${agent_env[@]}" "${runner[@]}" "$agent" "${agent_args[@]}" &
fi
agent_pid=$!

set +e
wait -n "$agent_pid" "$server_pid"
first=$?
set -e
if kill -0 "$agent_pid" 2>/dev/null; then
  server_pid=  # the server ended first, with status $first
  if [ "$first" != 0 ]; then
    echo "demo: no $reports report(s) came from the agent in time" >&2
    exit 1
  fi
  echo "demo: $reports report(s) shown; stopping the agent"
  stop_pid "$agent_pid" "$agent_stop"
  agent_pid=
  echo "demo: done"
else
  agent_pid=
  echo "demo: the agent exited with status $first before sending $reports report(s)" >&2
  exit 1
fi
