#!/usr/bin/env bash
# halyn_demo refuses what it cannot do, at once and saying why: each
# --say/--hear the library cannot use exits 2 before the road with the
# library's reason, which its log (at the default level) keeps too; a join
# of a channel the service does not have ends with 13 within 5 s.
#   demo_refusals.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1 build=$2
demo="$build/examples/halyn_demo"
work=$(mktemp -d /tmp/halyn-demo-refusals.XXXXXX)
. "$src/tests/support/local_service.sh"
service_pid=""
cleanup() {
  stop_local_service
  rm -rf "$work"
}
trap cleanup EXIT
status=0

echo "just text" > "$work/text.wav"
head -c 8192 /dev/urandom > "$work/random.wav"
# option, value, what the message must hold
cases=(
  "--say|$work/missing.wav|cannot read \"$work/missing.wav\" as 16-bit PCM WAV (No such file or directory)"
  "--say|$work/text.wav|cannot read \"$work/text.wav\" as 16-bit PCM WAV (not a WAV file of that kind)"
  "--say|$work/random.wav|cannot read \"$work/random.wav\" as 16-bit PCM WAV"
  "--say|tone:5|\"tone:5\" is not tone:HZ with HZ in 20..20000"
  "--hear|/nonexistent/dir/x.wav|cannot write \"/nonexistent/dir/x.wav\" (No such file or directory)"
)
n=0
for c in "${cases[@]}"; do
  IFS='|' read -r option value want <<< "$c"
  n=$((n + 1))
  state="$work/state$n"
  got=0
  # A closed port: nothing of the road may be tried.
  HALYN_DEMO_PASSWORD=x XDG_STATE_HOME="$state" timeout 20 "$demo" --server http://127.0.0.1:9/api/ \
    --account ann --channel sip:confctl-static@halyn.test "$option" "$value" > "$work/out" 2> "$work/err" || got=$?
  if [ "$got" != 2 ]; then echo "$option $value: exit $got, not 2"; status=1; fi
  grep -qF "halyn_demo: $option $value: $want" "$work/err" ||
    { echo "$option $value: message \"$(cat "$work/err")\" lacks \"$want\""; status=1; }
  if grep -q '^response resp_connector_create' "$work/out"; then echo "$option $value: the road was started"; status=1; fi
  grep -rqF "$want" "$state/Halyn/logs" 2>/dev/null || { echo "$option $value: the warning is not in the log"; status=1; }
done

# Devices through the library's own requests: listed, chosen by id, and a
# wrong id refused before the road.
HALYN_AUDIO_BACKEND=virtual XDG_STATE_HOME="$work/devices" timeout 20 "$demo" --list-devices \
  --capture virtual-capture --render virtual-render > "$work/out" 2>&1 || { echo "--list-devices failed"; status=1; }
grep -q '^  virtual-capture  "Virtual capture"' "$work/out" || { echo "no capture device listed"; cat "$work/out"; status=1; }
grep -q '^  in use: "Virtual render"' "$work/out" || { echo "the render device in use is not said"; status=1; }
got=0
HALYN_DEMO_PASSWORD=x XDG_STATE_HOME="$work/devices" timeout 20 "$demo" --server http://127.0.0.1:9/api/ \
  --account ann --capture no-such-device > "$work/out" 2>&1 || got=$?
[ "$got" = 2 ] && grep -q 'halyn_demo: --capture "no-such-device": not a capture device' "$work/out" ||
  { echo "a wrong --capture: exit $got"; cat "$work/out"; status=1; }
# No sound device (an ALSA with nothing configured): said at the start, in
# one line, with what to set.
: > "$work/empty.conf"
HALYN_DEMO_PASSWORD=x ALSA_CONFIG_PATH="$work/empty.conf" XDG_STATE_HOME="$work/nodevice" timeout 30 "$demo" \
  --server http://127.0.0.1:9/api/ --account ann --channel sip:confctl-static@halyn.test > "$work/out" 2>&1 || true
said=$(grep -n '^== no sound device opened (.*): give --say tone:440 --hear FILE.wav, or set HALYN_AUDIO_BACKEND=virtual$' \
  "$work/out" | cut -d: -f1)
road=$(grep -n '^response resp_connector_create' "$work/out" | cut -d: -f1)
[ -n "$said" ] && [ -n "$road" ] && [ "$said" -lt "$road" ] ||
  { echo "no sound device: not said before the road"; cat "$work/out"; status=1; }

# The unknown channel.
start_local_service "$work/service" "$build" --lifetime 60
server=$(local_service_get account_service)
got=0
started=$(date +%s%N)
HALYN_DEMO_PASSWORD=ann-pw XDG_STATE_HOME="$work/unknown" timeout 60 "$demo" --server "$server" --account ann \
  --channel sip:confctl-nowhere@halyn.test --say tone:440 > "$work/out" 2>&1 || got=$?
ms=$((($(date +%s%N) - started) / 1000000))
echo "unknown channel: exit $got after $ms ms (login, join, logout and shutdown)"
joined=$(grep -n '^== joining ' "$work/out" | cut -d: -f1)
if [ "$got" != 13 ]; then echo "unknown channel: exit $got, not 13"; status=1; fi
grep -q '^== join refused: media disconnected, 404 ' "$work/out" || { echo "unknown channel: no refusal said"; status=1; }
grep -q '^done: failed at join: join refused: media disconnected, 404 ' "$work/out" || { echo "unknown channel: the failed step is not named"; status=1; }
[ -n "$joined" ] || { echo "unknown channel: no join"; status=1; }
# The whole client, login to shutdown: the join's end is not waited past.
[ "$ms" -lt 5000 ] || { echo "unknown channel: took $ms ms"; status=1; }
[ "$status" = 0 ] || cat "$work/out"
exit $status
