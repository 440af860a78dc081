// The peer starter of the tests stops what it started, whatever the peer
// did: children it forked (the peer's process group) and a process that
// left the group for a session of its own (the pid file the peer names).
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/PeerProcess.h"
#include "support/Wait.h"

namespace {

bool Alive(pid_t pid) { return pid > 0 && kill(pid, 0) == 0; }

// The pid a file holds once it is written, 0 otherwise.
pid_t PidIn(const std::string &path) {
    pid_t pid = 0;
    HalynTest::WaitUntil(
        [&] {
            std::ifstream in(path);
            long value = 0;
            if (in >> value) pid = static_cast<pid_t>(value);
            return pid > 0;
        },
        10000);
    return pid;
}

// A python peer: forks, the child writes its pid to argv[1] (in a session of
// its own with detach, else in the group) and waits; the parent waits too.
const char kForker[] =
    "import os, sys, time\n"
    "if os.fork() == 0:\n"
    "    if sys.argv[2] == 'detach': os.setsid()\n"
    "    open(sys.argv[1] + '.tmp', 'w').write(str(os.getpid()))\n"
    "    os.rename(sys.argv[1] + '.tmp', sys.argv[1])\n"
    "    time.sleep(300)\n"
    "    sys.exit(0)\n"
    "time.sleep(300)\n";

TEST(PeerProcess, StopEndsTheChildrenAndWhatThePidFileNames) {
    if (!HalynTest::HaveProgram("python3")) GTEST_SKIP() << "python3";
    struct Case {
        const char *mode;
        bool watch, stop;
    } cases[] = {
        {"group", false, true},   // a forked worker, stopped gracefully
        {"group", false, false},  // killed: the worker goes too
        {"detach", true, true},   // left the group: found by its pid file
        {"detach", true, false},
    };
    int run = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.stop ? " stopped" : " killed"));
        const std::string pidFile = HalynTest::TempPath("peer_child_" + std::to_string(run++) + ".pid");
        unlink(pidFile.c_str());
        pid_t child = 0;
        {
            HalynTest::PeerProcess peer;
            ASSERT_TRUE(peer.Start({"python3", "-c", kForker, pidFile, c.mode}));
            if (c.watch) peer.WatchPidFile(pidFile);
            child = PidIn(pidFile);
            ASSERT_GT(child, 0);
            ASSERT_TRUE(Alive(child));
            if (c.stop) {
                peer.Stop(2000);
            } else {
                peer.Kill();
            }
        }
        EXPECT_TRUE(HalynTest::WaitUntil([&] { return !Alive(child); }, 5000)) << "pid " << child << " is left";
        if (Alive(child)) kill(child, SIGKILL);
        unlink(pidFile.c_str());
    }
}

}  // namespace
