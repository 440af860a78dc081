#!/usr/bin/env bash
# Ctrl-C to scripts/demo halfway through (once the clients talk, or once they
# have ended), sent as a terminal sends it, to its whole process group: the
# clients leave and log out before the service stops, the demo exits 130,
# no process it started is left and every port of the local service is free
# again.
#   demo_interrupt.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1 build=$2
out=$(mktemp /tmp/halyn-demo-interrupt.XXXXXX)
trap 'rm -f "$out"' EXIT

# A job started by a script ignores SIGINT; the demo must see it as from a
# terminal, in a process group of its own (setsid execs it: the same pid).
env --default-signal=INT setsid "$src/scripts/demo" --no-build --build-dir "$build" --seconds 20 > "$out" 2>&1 &
demo_pid=$!

run=""
for _ in $(seq 300); do
  run=$(sed -n 's/^run folder: //p' "$out" | head -1)
  [ -n "$run" ] && [ -f "$run/service/endpoints" ] && grep -q '^run=' "$run/service/endpoints" && break
  sleep 0.1
done
[ -n "$run" ] && [ -f "$run/service/endpoints" ] || { echo "the demo did not start its service"; cat "$out"; kill -INT "$demo_pid"; exit 1; }
# Halfway: both talking, or (a road that stops early) a first step refused.
for _ in $(seq 600); do
  talking=$(cat "$run/ann.log" "$run/bob.log" 2>/dev/null | grep -c '^== talking: ' || true)
  refused=$(cat "$run/ann.log" "$run/bob.log" 2>/dev/null | grep -c '^response .* rc=1 ' || true)
  [ "$talking" -ge 2 ] || [ "$refused" -ge 1 ] && break
  sleep 0.02
done
ports=$(sed -n 's/^[a-z_]*=\(http:\/\/\)\{0,1\}127\.0\.0\.1:\([0-9]*\).*/\2/p' "$run/service/endpoints" | sort -u)
started=$(ps -e -o pid=,ppid= | awk -v root="$demo_pid" '
  { parent[$1] = $2 }
  END { for (p in parent) { q = p; while (q in parent && q != root && q > 1) q = parent[q]; if (q == root && p != root) print p } }')
kamailio_pid=$(cat "$run/service/kamailio.pid" 2>/dev/null || true)
echo "halfway: $talking talking, $refused refused"
echo "interrupting with $(echo $started | wc -w) processes running; ports: $(echo $ports)"
if ! kill -INT -- "-$demo_pid" 2>/dev/null; then
  echo "the demo had ended before the interruption"
  rm -rf "$run"
  exit 77
fi
status=0
for _ in $(seq 300); do kill -0 "$demo_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$demo_pid" 2>/dev/null; then echo "the demo did not stop within 30 s"; kill -KILL "$demo_pid"; status=1; fi
demo_status=0
wait "$demo_pid" 2>/dev/null || demo_status=$?
if [ "$demo_status" != 130 ]; then echo "the demo exited $demo_status, not 130"; status=1; fi
# Talking when interrupted: each left and logged out while the service was up.
if [ "$talking" -ge 2 ]; then
  for name in ann bob; do
    for line in '^== talk interrupted by SIGINT after ' '^response resp_account_logout rc=0 ' \
                '^event evt_account_login_state_change state=0 ' '^done: interrupted by SIGINT during the talk'; do
      grep -q "$line" "$run/$name.log" || { echo "$name: nothing matching \"$line\""; status=1; }
    done
  done
  grep -q '^exit statuses: ann 130, bob 130' "$out" || { echo "the clients' statuses are not 130"; status=1; }
fi
# Forked kamailio workers and the like are gone with their parents: give
# them a moment.
left=""
for _ in $(seq 50); do
  left=""
  for pid in $started $kamailio_pid; do kill -0 "$pid" 2>/dev/null && left="$left $pid"; done
  [ -z "$left" ] && break
  sleep 0.1
done
if [ -n "$left" ]; then
  echo "left running:"; for pid in $left; do ps -o pid=,args= -p "$pid" || true; done
  for pid in $left; do kill -KILL "$pid" 2>/dev/null || true; done
  status=1
fi
for port in $ports; do
  python3 - "$port" <<'PY' || { echo "port $port is still in use"; status=1; }
import socket, sys
port = int(sys.argv[1])
for kind in (socket.SOCK_STREAM, socket.SOCK_DGRAM):
    s = socket.socket(socket.AF_INET, kind)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", port))
    s.close()
PY
done
[ -d "$run" ] && rm -rf "$run"
cat "$out" | tail -5
exit $status
