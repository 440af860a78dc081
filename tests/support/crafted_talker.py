#!/usr/bin/env python3
"""One talker's blocks played to a listener through the media-server
stand-in's control port ("inject": each goes out on the listener's own RTP
stream, as the server's packets do).

A plan is a JSON list of steps:
  {"frames": N, "codec_hex": [...], "word": W, "flags": F, "position": [x, y, z]}
      N blocks of the talker, one every 20 ms (the codec frames in turn;
      "tone_hz": a G.711 tone instead of codec_hex)
  {"burst": N, ...the same fields}   N blocks at once
  {"pause_ms": T}                     nothing for T ms
A burst may carry "header": "foreign" (a stream of another SSRC, its own
sequence and timestamps) or "ahead" (the listener's stream, sequence and
timestamps running ahead of the stand-in's, as a sender that read the
stream would send); without it the blocks go out on the stand-in's stream.
Each step logs {"step": i, "t": monotonic seconds} on stdout when it starts.
"""

import argparse
import json
import os
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "mediaserver"))
import voicepacket as vp  # noqa: E402


class Control:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.buf = b""

    def send(self, lines):
        self.sock.sendall(b"".join((json.dumps(c) + "\n").encode() for c in lines))
        for _ in lines:
            while b"\n" not in self.buf:
                data = self.sock.recv(65536)
                if not data:
                    raise RuntimeError("the control port closed")
                self.buf += data
            line, self.buf = self.buf.split(b"\n", 1)
            reply = json.loads(line)
            if not reply.get("ok"):
                raise RuntimeError("refused: %s" % line)


def payloads(step, talker, session):
    frames = [bytes.fromhex(h) for h in step.get("codec_hex", [])]
    if "tone_hz" in step:
        frames = [vp.ulaw_encode(vp.tone(step["tone_hz"], 8000, 160, start=160 * k)) for k in range(50)]
    frames = frames or [b""]
    position = tuple(step["position"]) if "position" in step else None
    subtype = int(step.get("subtype", vp.SUBTYPE_PCMU))
    word = int(step.get("word", 0x10000000))
    flags = int(step.get("flags", vp.FLAG_SPEECH))
    return [vp.build_payload([vp.build_block(subtype, talker, session, word, flags, position, f)], (),
                             vp.MODE_SERVER, session).hex() for f in frames]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--control", type=int, required=True)
    p.add_argument("--listener", required=True)
    p.add_argument("--talker-hash", type=int, required=True)
    p.add_argument("--session-hash", type=int, required=True)
    p.add_argument("--plan", required=True)
    args = p.parse_args()
    with open(args.plan) as f:
        plan = json.load(f)
    control = Control(args.control)

    def inject(hexes, header=None):
        commands = []
        for k, h in enumerate(hexes):
            c = {"cmd": "inject", "uri": args.listener, "payload_hex": h}
            if header == "foreign":
                c["rtp"] = {"ssrc": 0x5EED5EED, "seq": (0x4000 + k) & 0xFFFF, "timestamp": 0x60000000 + k * 640}
            elif header == "ahead":
                c["rtp"] = {"ahead": k}
            elif header is not None:
                raise ValueError("no such header: %s" % header)
            commands.append(c)
        control.send(commands)

    for i, step in enumerate(plan):
        print(json.dumps({"step": i, "t": time.monotonic()}), flush=True)
        if "pause_ms" in step:
            time.sleep(step["pause_ms"] / 1000.0)
            continue
        made = payloads(step, args.talker_hash, args.session_hash)
        if "burst" in step:
            inject([made[k % len(made)] for k in range(int(step["burst"]))], step.get("header"))
            continue
        start = time.monotonic()
        for k in range(int(step["frames"])):
            inject([made[k % len(made)]])
            delay = start + (k + 1) * 0.02 - time.monotonic()
            if delay > 0:
                time.sleep(delay)
    print(json.dumps({"step": len(plan), "t": time.monotonic()}), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
