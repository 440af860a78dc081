#!/usr/bin/env python3
"""The demo's checker on made-up runs: a good run passes; each fault of a
table (an order broken, a step missing, a weak or echoed tone, a password
leaked) fails with its own reason."""
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import wave

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "examples", "demo", "check_demo.py")
DOMAIN = "halyn.test"
SECRETS = ["0123456789abcdef01234567", "fedcba9876543210fedcba98"]


def transcript(me, other):
    m, o = f"sip:{me}@{DOMAIN}", f"sip:{other}@{DOMAIN}"
    return f"""initialized 4.9
response resp_connector_create rc=0 status=0 "" connector=c1 version=4.9
event evt_account_login_state_change state=2 status=0 "" account=a1
response resp_account_login rc=0 status=200 "OK" account=a1 uri={m} display_name="X"
event evt_account_login_state_change state=1 status=200 "OK" account=a1
response resp_session_create rc=0 status=0 "" group=g1 session=s1
event evt_sessiongroup_added group=g1 account=a1
event evt_sessiongroup_updated group=g1
event evt_session_added group=g1 session=s1 uri=sip:confctl-static@{DOMAIN} channel=1
event evt_media_stream_updated session=s1 state=6 status=0 ""
event evt_media_stream_updated session=s1 state=2 status=200 "OK"
event evt_participant_added session=s1 participant={m} current_user=1
== joined: media connected; waiting for another participant
event evt_participant_added session=s1 participant={o} current_user=0
== talking: up to 8 s
event evt_participant_updated session=s1 participant={o} current_user=0 speaking=1 energy=0.50
event evt_media_stream_updated session=s1 state=1 status=0 "" CallStats received=400 expected=400 sent=400 codec=x
event evt_session_removed group=g1 session=s1 uri=sip:confctl-static@{DOMAIN}
event evt_sessiongroup_removed group=g1
response resp_session_terminate rc=0 status=0 ""
response resp_account_logout rc=0 status=200 "OK"
event evt_account_login_state_change state=3 status=0 "" account=a1
event evt_account_login_state_change state=0 status=0 "" account=a1
response resp_connector_initiate_shutdown rc=0 status=0 ""
done: ok (30 notifications)
"""


def write_wav(path, tones, rate=16000, seconds=2.0):
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        frames = bytearray()
        for i in range(int(rate * seconds)):
            v = sum(a * math.sin(2 * math.pi * hz * i / rate) for hz, a in tones)
            s = int(max(-32767, min(32767, v * 32767)))
            frames += struct.pack("<hh", s, s)
        w.writeframes(bytes(frames))


def make_run(folder, fault):
    logs = {"ann": transcript("ann", "bob"), "bob": transcript("bob", "ann")}
    heard = {"ann": [(660, 0.3)], "bob": [(440, 0.3)]}
    if fault == "states out of order":
        logs["ann"] = logs["ann"].replace("state=2 status=0", "state=X").replace("state=1 status=200", "state=2 status=200")
        logs["ann"] = logs["ann"].replace("state=X", "state=1 status=0")
    elif fault == "no call stats":
        logs["bob"] = logs["bob"].replace(" CallStats", "")
    elif fault == "the other never added":
        logs["ann"] = logs["ann"].replace("participant=sip:bob@halyn.test current_user=0\n== talking:", "x\n== talking:")
    elif fault == "login not OK":
        logs["bob"] = logs["bob"].replace('resp_account_login rc=0 status=200 "OK"', 'resp_account_login rc=0 status=0 ""')
    elif fault == "nothing heard":
        heard["ann"] = [(660, 0.00001)]
    elif fault == "own tone back":
        heard["bob"] = [(440, 0.3), (660, 0.1)]
    elif fault == "password in transcript":
        logs["ann"] += SECRETS[1] + "\n"
    elif fault == "password in a log file":
        os.makedirs(os.path.join(folder, "bob-state", "logs"))
        with open(os.path.join(folder, "bob-state", "logs", "halyn.log"), "w") as f:
            f.write("password=" + SECRETS[0] + "\n")
    for name in ("ann", "bob"):
        with open(os.path.join(folder, f"{name}.log"), "w") as f:
            f.write(logs[name])
        with open(os.path.join(folder, f"{name}.argv"), "w") as f:
            f.write(f"halyn_demo --server http://127.0.0.1:1/api/ --account {name}")
        write_wav(os.path.join(folder, f"{name}-heard.wav"), heard[name])
    with open(os.path.join(folder, "secrets"), "w") as f:
        f.write("\n".join(SECRETS) + "\n")


CASES = [
    ("", 0, None),
    ("states out of order", 1, "ann: login:"),
    ("no call stats", 1, "bob: leave:"),
    ("the other never added", 1, "ann: the other:"),
    ("login not OK", 1, "bob: login response:"),
    ("nothing heard", 1, "ann: did not hear bob"),
    ("own tone back", 1, "bob: ann's tone only"),
    ("password in transcript", 1, "a password is in"),
    ("password in a log file", 1, "bob-state"),
    # A known gap is told apart (3), but only when it is all that fails.
    ("the other never added", 3, "known gap: ann: the other:", ["--allow-gaps", "the other,group removed"]),
    ("no call stats", 1, "check: bob: leave:", ["--allow-gaps", "the other"]),
]


def main():
    failures = 0
    for fault, want_status, want_text, *extra in CASES:
        folder = tempfile.mkdtemp(prefix="halyn-check-demo.")
        try:
            make_run(folder, fault)
            p = subprocess.run([sys.executable, CHECK, "--run", folder, "--domain", DOMAIN,
                                "--client", "ann:440:bob:660", "--client", "bob:660:ann:440"] + (extra[0] if extra else []),
                               capture_output=True, text=True, timeout=120)
            ok = p.returncode == want_status and (want_text is None or want_text in p.stdout)
            if not ok:
                failures += 1
                print(f"FAIL [{fault or 'good run'}]: status {p.returncode}\n{p.stdout}{p.stderr}")
            else:
                print(f"ok [{fault or 'good run'}]")
        finally:
            shutil.rmtree(folder)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
