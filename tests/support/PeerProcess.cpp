#include "support/PeerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

extern char **environ;

namespace HalynTest {

PeerProcess::~PeerProcess() {
    Kill();
    if (!m_log.empty()) unlink(m_log.c_str());
}

bool PeerProcess::Start(const std::vector<std::string> &args, const std::string &logPath) {
    Kill();
    if (args.empty()) return false;
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (logPath.empty()) {
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    } else {
        posix_spawn_file_actions_addopen(&fa, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    // A peer must not inherit a test's blocked SIGPIPE or ignored signals.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // A group of its own (its id the peer's pid): what it forks goes with it.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    int rc = posix_spawnp(&m_pid, argv[0], &fa, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    m_log = logPath;
    m_status = -1;
    if (rc != 0) m_pid = -1;
    m_group = m_pid;
    return rc == 0;
}

int PeerProcess::Wait(int timeoutMs) {
    if (m_pid <= 0) return m_status;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int st = 0;
        pid_t r = waitpid(m_pid, &st, WNOHANG);
        if (r == m_pid) {
            m_pid = -1;
            m_status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            Sweep();
            return m_status;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            Kill();
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void PeerProcess::Stop(int graceMs) {
    if (m_pid <= 0) {
        Sweep();
        return;
    }
    kill(-m_group, SIGTERM);
    if (Wait(graceMs) == -1) Kill();
}

void PeerProcess::Kill() {
    if (m_pid > 0) {
        kill(-m_group, SIGKILL);
        kill(m_pid, SIGKILL);
        int st = 0;
        waitpid(m_pid, &st, 0);
        m_status = 128 + SIGKILL;
        m_pid = -1;
    }
    Sweep();
}

namespace {

// True while pid is a process whose command line names text.
bool Names(pid_t pid, const std::string &text) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return !line.empty() && line.find(text) != std::string::npos;
}

}  // namespace

void PeerProcess::Sweep() {
    // Right after the peer is reaped: the group id cannot have been taken
    // by another process while members of the group are left.
    if (m_group > 0) {
        kill(-m_group, SIGKILL);
        m_group = -1;
    }
    if (m_pidFile.empty()) return;
    std::ifstream in(m_pidFile);
    long read = 0;
    const pid_t pid = (in >> read) && read > 1 ? static_cast<pid_t>(read) : 0;
    // The program told to write this file, not whatever took its pid since.
    if (pid == 0 || !Names(pid, m_pidFile)) return;
    // Its workers are in its group when it leads one (a session of its own).
    const pid_t group = getpgid(pid) == pid ? pid : 0;
    kill(pid, SIGTERM);
    for (int i = 0; i < 200 && Names(pid, m_pidFile); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (group > 0) kill(-group, SIGKILL);
    if (Names(pid, m_pidFile)) kill(pid, SIGKILL);
}

bool PeerProcess::Running() {
    if (m_pid <= 0) return false;
    int st = 0;
    pid_t r = waitpid(m_pid, &st, WNOHANG);
    if (r == m_pid) {
        m_pid = -1;
        m_status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        Sweep();
        return false;
    }
    return true;
}

std::string PeerProcess::Log() const {
    std::ifstream f(m_log);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

int RunCommand(const std::vector<std::string> &args, int timeoutMs) {
    PeerProcess p;
    if (!p.Start(args)) return -1;
    return p.Wait(timeoutMs);
}

bool HaveProgram(const std::string &name) {
    const char *path = getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        if (access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    }
    return false;
}

std::string TempPath(const std::string &tag) {
    const char *dir = getenv("TMPDIR");
    return std::string(dir != nullptr && *dir ? dir : "/tmp") + "/halyn_" + std::to_string(getpid()) + "_" + tag;
}

double CpuSecondsOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fields after the parenthesised name: state is the 3rd, utime the 14th.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(stat.substr(close + 1));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    int i = 3;
    for (; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    if (i <= 15) return -1;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

}  // namespace HalynTest
