// A peer program (sipp, kamailio, coturn, openssl, a python fixture) started
// by a test. Its input is /dev/null; its output goes to a log file or is
// discarded. It runs in a process group of its own, which is stopped as a
// whole (a forking peer leaves no child behind), and it is always stopped,
// and waited for, when the object goes. A peer that leaves the group (a
// session of its own) is found by the pid file it names.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace HalynTest {

class PeerProcess {
public:
    PeerProcess() = default;
    ~PeerProcess();
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;

    // args[0] is looked up on PATH. With an empty logPath the output is
    // discarded; otherwise stdout and stderr go to that file (0600), which is
    // removed when the object goes. False when the program could not start.
    bool Start(const std::vector<std::string> &args, const std::string &logPath = "");

    // Exit status (128 + signal when killed by one), or -1 when it did not end
    // within timeoutMs, in which case it is killed.
    int Wait(int timeoutMs);

    // SIGTERM, up to graceMs for it to end, then SIGKILL; always reaped.
    void Stop(int graceMs = 2000);
    void Kill();

    // The peer (or a program it starts in a session of its own) is told to
    // write its pid to path: a process there whose command line names path
    // is stopped with the group, with its own group.
    void WatchPidFile(const std::string &path) { m_pidFile = path; }

    bool Running();
    pid_t Pid() const { return m_pid; }
    // What it wrote so far (with a log file).
    std::string Log() const;
    const std::string &LogPath() const { return m_log; }

private:
    // Ends what is left of the group and of the watched pid file.
    void Sweep();

    pid_t m_pid = -1;
    pid_t m_group = -1;
    int m_status = -1;
    std::string m_pidFile;
    std::string m_log;
};

// Runs a command to its end within timeoutMs (killed after); its exit status,
// or -1 when it could not start or ran too long.
int RunCommand(const std::vector<std::string> &args, int timeoutMs = 60000);

// True when the program is on PATH.
bool HaveProgram(const std::string &name);

// CPU seconds (user + system) process pid has used so far; -1 when it is
// gone or cannot be read.
double CpuSecondsOf(pid_t pid);

// A path in the temporary folder unique to this process and tag.
std::string TempPath(const std::string &tag);

}  // namespace HalynTest
