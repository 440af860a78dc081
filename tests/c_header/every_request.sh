#!/usr/bin/env bash
# Runs every_request_c99 against a local service of its own: accounts ann,
# bob and cyd with passwords made for the run (passed by environment), the
# static and the positional channel. Stops the service by its pid.
#   every_request.sh SOURCE_DIR BUILD_DIR PROGRAM [strict]
set -euo pipefail
src=$1 build=$2 program=$3 mode=${4:-lenient}
run=$(mktemp -d /tmp/halyn-every-request.XXXXXX)
chmod 700 "$run"
. "$src/tests/support/local_service.sh"
service_pid=""
finish() {
  stop_local_service
  rm -rf "$run"
}
trap finish EXIT
export HALYN_ER_ANN=$(openssl rand -hex 12) HALYN_ER_BOB=$(openssl rand -hex 12) HALYN_ER_CYD=$(openssl rand -hex 12)
cat > "$run/world" <<WORLD
account ann $HALYN_ER_ANN Ann
account bob $HALYN_ER_BOB Bob
account cyd $HALYN_ER_CYD Cyd
channel confctl-static static - Lobby
channel confctl-positional positional - Plaza
WORLD
start_local_service "$run/service" "$build" --world "$run/world" --lifetime 280
get() { local_service_get "$1"; }
status=0
# The audio rows need devices: the virtual ones, with a tone to capture.
HALYN_AUDIO_BACKEND=virtual HALYN_VIRTUAL_CAPTURE=tone:440 XDG_STATE_HOME="$run/state" "$program" "$src/sdk/ApiMessages/Common/ApmTypes.def" "$(get account_service)" \
  "$(get sip_domain)" "$(get stun)" "$(get echo_server)" "$mode" || status=$?
exit $status
