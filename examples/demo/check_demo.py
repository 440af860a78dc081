#!/usr/bin/env python3
"""Checks a run of scripts/demo: each client's transcript in the orders the
library answers in, that each heard the other's tone well above its own, and
that no password of the run is in the transcripts, the clients' command
lines or their log folders.

  check_demo.py --run DIR --domain DOMAIN --client NAME:HZ:OTHER:OTHER_HZ ... [--login-only]
                [--allow-gaps NAME,...]

Exit status 0 when every check passes, 3 when only the named known gaps
fail, 1 otherwise.

DIR holds NAME.log, NAME.argv, NAME-heard.wav, NAME-state/ and secrets (one
password a line)."""
import argparse
import math
import os
import re
import sys
import wave


def chains(name, other, domain):
    """Each chain: patterns that must match lines in this order (other lines
    may come between)."""
    me = re.escape(f"sip:{name}@{domain}")
    them = re.escape(f"sip:{other}@{domain}")
    ok = r' rc=0 '
    ok_text = r' rc=0 status=200 "OK"'
    return {
        "connector": [r"^response resp_connector_create" + ok + r'status=\d+ "[^"]*" connector=\S+ version=\S+'],
        "login": [r"^event evt_account_login_state_change state=2 ",
                  r"^event evt_account_login_state_change state=1 "],
        "login response": [r"^response resp_account_login" + ok_text],
        "join": [r"^response resp_session_create" + ok,
                 r"^event evt_sessiongroup_updated ",
                 r"^event evt_session_added .* channel=1"],
        "group added": [r"^response resp_session_create" + ok,
                        r"^event evt_sessiongroup_added ",
                        r"^event evt_sessiongroup_updated "],
        "media": [r"^event evt_media_stream_updated .* state=6 ",
                  r"^event evt_media_stream_updated .* state=2 "],
        "itself": [r"^event evt_media_stream_updated .* state=6 ",
                   r"^event evt_participant_added .* participant=" + me + r" current_user=1"],
        "the other": [r"^event evt_media_stream_updated .* state=6 ",
                      r"^event evt_participant_added .* participant=" + them + r" current_user=0"],
        "the other speaking": [r"^event evt_media_stream_updated .* state=2 ",
                               r"^event evt_participant_updated .* participant=" + them + r" current_user=0 speaking=1"],
        "leave": [r"^== talking: ",
                  r"^event evt_media_stream_updated .* state=1 .* CallStats ",
                  r"^event evt_session_removed "],
        "group removed": [r"^== talking: ",
                          r"^event evt_session_removed ",
                          r"^event evt_sessiongroup_removed "],
        "leave response": [r"^== talking: ", r"^response resp_session_terminate" + ok],
        "logout": [r"^response resp_account_logout" + ok_text,
                   r"^event evt_account_login_state_change state=3 ",
                   r"^event evt_account_login_state_change state=0 "],
        "shutdown": [r"^event evt_account_login_state_change state=0 ",
                     r"^response resp_connector_initiate_shutdown" + ok,
                     r"^done: "],
    }


LOGIN_ONLY = ("connector", "login", "login response", "logout", "shutdown")


def follows(lines, patterns):
    """None when the patterns match lines in order, else the first that did not."""
    at = 0
    for p in patterns:
        rx = re.compile(p)
        while at < len(lines) and not rx.search(lines[at]):
            at += 1
        if at == len(lines):
            return p
        at += 1
    return None


def goertzel_db(samples, rate, hz):
    """Level of hz in samples, dB relative to a full-scale sine."""
    if not samples:
        return -200.0
    k = 2 * math.cos(2 * math.pi * hz / rate)
    a = b = 0.0
    for s in samples:
        a, b = s + k * a - b, a
    power = a * a + b * b - k * a * b
    amplitude = math.sqrt(max(power, 0.0)) * 2 / len(samples)
    return 20 * math.log10(max(amplitude / 32767.0, 1e-10))


def levels(path, hzs):
    """Per 0.5 s window, the level of each of hzs (the channels mixed)."""
    with wave.open(path, "rb") as w:
        rate, channels, width = w.getframerate(), w.getnchannels(), w.getsampwidth()
        if width != 2:
            raise ValueError(f"{path}: {8 * width}-bit samples")
        data = w.readframes(w.getnframes())
    frames = memoryview(data).cast("h")
    mono = [sum(frames[i:i + channels]) / channels for i in range(0, len(frames), channels)]
    step = rate // 2
    return [[goertzel_db(mono[i:i + step], rate, hz) for hz in hzs]
            for i in range(0, len(mono) - step + 1, step)]


def secrets_found(run, secrets, names):
    places = []
    for name in names:
        places += [os.path.join(run, f"{name}.log"), os.path.join(run, f"{name}.argv")]
        for root, _, files in os.walk(os.path.join(run, f"{name}-state")):
            places += [os.path.join(root, f) for f in files]
    found = []
    for place in places:
        try:
            with open(place, "rb") as f:
                content = f.read()
        except OSError:
            continue
        found += [place for s in secrets if s and s.encode() in content]
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--run", required=True)
    parser.add_argument("--domain", required=True)
    parser.add_argument("--client", action="append", required=True)
    parser.add_argument("--margin-db", type=float, default=20.0)
    parser.add_argument("--login-only", action="store_true", help="log in and out only: no channel, no audio")
    parser.add_argument("--allow-gaps", default="",
                        help="chains (by name, comma-separated) the library is known not to go yet: exit 3 "
                             "instead of 1 when only they fail")
    args = parser.parse_args()
    failures = []
    names = []
    for client in args.client:
        name, hz, other, other_hz = client.split(":")
        names.append(name)
        try:
            with open(os.path.join(args.run, f"{name}.log"), encoding="utf-8", errors="replace") as f:
                lines = f.read().splitlines()
        except OSError as e:
            failures.append(f"{name}: no transcript ({e})")
            continue
        for what, patterns in chains(name, other, args.domain).items():
            if args.login_only:
                if what not in LOGIN_ONLY:
                    continue
            missing = follows(lines, patterns)
            if missing:
                failures.append(f"{name}: {what}: nothing matching {missing!r} in order")
        if args.login_only:
            continue
        try:
            windows = levels(os.path.join(args.run, f"{name}-heard.wav"), [float(other_hz), float(hz)])
        except (OSError, EOFError, ValueError, wave.Error) as e:
            failures.append(f"{name}: heard nothing readable ({e})")
            continue
        heard = max((w[0] for w in windows), default=-200.0)
        own = max((w[1] for w in windows), default=-200.0)
        print(f"{name}: heard {other}'s {other_hz} Hz at {heard:.1f} dBFS, its own {hz} Hz at {own:.1f} dBFS "
              f"(best of {len(windows)} half-second windows)")
        if heard < -60:
            failures.append(f"{name}: did not hear {other}")
        elif heard - own < args.margin_db:
            failures.append(f"{name}: {other}'s tone only {heard - own:.1f} dB above its own")
    secrets = []
    try:
        with open(os.path.join(args.run, "secrets")) as f:
            secrets = [line.strip() for line in f if line.strip()]
    except OSError:
        failures.append("no secrets file")
    for place in secrets_found(args.run, secrets, names):
        failures.append(f"a password is in {place}")
    allowed = [a.strip() for a in args.allow_gaps.split(",") if a.strip()]
    gaps = [f for f in failures if any(f.split(": ")[1:2] == [a] for a in allowed)]
    for f in failures:
        print(("known gap: " if f in gaps else "check: ") + f)
    if not failures:
        return 0
    return 3 if len(gaps) == len(failures) else 1


if __name__ == "__main__":
    sys.exit(main())
