#!/usr/bin/env bash
# Black-box tests of the built agent: tests/e2e/run_e2e.sh [AGENT] [unittest arguments...]
# AGENT defaults to build/sondex-client; with SONDEX_E2E_WINE set to Wine's loader it is the
# Windows exe, run under Wine (scripts/test-windows.sh). As root the whole run goes into network and mount
# namespaces of its own (only a loopback interface, /etc/resolv.conf naming the fake DNS
# server), so nothing the agent or the fakes do can reach past loopback.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
agent=${1:-$here/../../build/sondex-client}
[ $# -gt 0 ] && shift
agent=$(realpath "$agent")
[ -x "$agent" ] || { echo "run_e2e: no agent binary at $agent" >&2; exit 2; }
export SONDEX_E2E_AGENT=$agent
run=(/usr/bin/python3 -m unittest discover -s "$here" -p 'test_*.py' -v "$@")
if [ "$(id -u)" = 0 ] && [ -z "${SONDEX_E2E_ISOLATED:-}" ] && unshare -mn true 2>/dev/null; then
  export SONDEX_E2E_ISOLATED=1
  # Bring the namespace's loopback interface up (SIOCGIFFLAGS/SIOCSIFFLAGS | IFF_UP), then run.
  # Under Wine a pair of virtual Ethernet interfaces, wired to each other, stands for a machine's
  # network adapter: the Windows exe takes its DNS servers from adapters other than loopback.
  exec unshare -mn /usr/bin/python3 -c '
import fcntl, os, socket, struct, subprocess, sys
with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
    ifreq = fcntl.ioctl(s, 0x8913, struct.pack("16sH22x", b"lo", 0))
    flags = struct.unpack("16sH22x", ifreq)[1]
    fcntl.ioctl(s, 0x8914, struct.pack("16sH22x", b"lo", flags | 0x1))
if os.environ.get("SONDEX_E2E_WINE"):
    for command in ("link add sx0 type veth peer name sx1", "link set sx0 up", "link set sx1 up"):
        subprocess.run(["ip", *command.split()], check=True)
os.execv(sys.argv[1], sys.argv[1:])' "${run[@]}"
fi
exec "${run[@]}"
