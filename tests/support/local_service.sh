# Sourced by the shell tests: start_local_service RUN BUILD_DIR [OPTION...]
# starts scripts/local-service with its run folder RUN (service_pid is its
# pid, its output in RUN.out) and returns once its endpoints are written; on
# failure it prints that output and exits 1. local_service_get KEY prints
# one endpoint.
start_local_service() {
  local run=$1 build=$2
  shift 2
  "$(dirname "${BASH_SOURCE[0]}")/../../scripts/local-service" --run "$run" --program "$build/tests/halyn_localservice" \
    "$@" > "$run.out" 2>&1 &
  service_pid=$!
  for _ in $(seq 600); do
    grep -q '^run=' "$run/endpoints" 2>/dev/null && break
    kill -0 "$service_pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -q '^run=' "$run/endpoints" 2>/dev/null || { echo "the local service did not start"; cat "$run.out"; exit 1; }
  local_service_run=$run
}
local_service_get() { sed -n "s/^$1=//p" "$local_service_run/endpoints"; }
# Stops it (SIGTERM, up to 15 s, then SIGKILL); nothing when none started.
stop_local_service() {
  [ -n "${service_pid:-}" ] || return 0
  kill -TERM "$service_pid" 2>/dev/null || true
  for _ in $(seq 150); do kill -0 "$service_pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$service_pid" 2>/dev/null || true
  wait "$service_pid" 2>/dev/null || true
  service_pid=""
}
