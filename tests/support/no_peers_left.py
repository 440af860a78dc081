#!/usr/bin/env python3
"""The suite's last step: no process started by this test run is left.

Every test runs with HALYN_TEST_RUN naming the build folder, and so does
everything it starts (kamailio, sipp, coturn, baresip, dnsmasq, the
stand-ins, the local service). A process of this user that still carries
that value once every test has ended is a leftover: it is named, stopped,
and the step fails.

Run: no_peers_left.py BUILD_DIR
"""

import os
import signal
import sys
import time


def leftovers(mark):
    me = os.getpid()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == me:
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as f:
                env = f.read().split(b"\0")
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                cmd = f.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()
        except OSError:
            continue
        state = stat[stat.rfind(")") + 2:].split()
        if mark in env and state and state[0] != "Z":
            found.append((int(entry), int(state[1]), cmd))
    return found


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip())
        return 2
    mark = ("HALYN_TEST_RUN=" + sys.argv[1]).encode()
    # A peer stopped by the last test may still be on its way out.
    deadline = time.monotonic() + 5
    found = leftovers(mark)
    while found and time.monotonic() < deadline:
        time.sleep(0.2)
        found = leftovers(mark)
    for pid, ppid, cmd in found:
        print("left behind: pid %d (parent %d): %s" % (pid, ppid, cmd[:300]))
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    if not found:
        print("no process of this test run is left")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
