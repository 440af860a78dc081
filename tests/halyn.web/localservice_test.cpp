// The local service from one command (scripts/local-service): prelogin and
// sign-in answer with what the other services need, kamailio takes a sipp
// REGISTER with the signed-in credentials and routes a channel join to the
// media-server stand-in, a channel script acts on that stand-in, and a stop
// leaves no process and no port behind.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/KamailioRpc.h"
#include "support/LocalService.h"
#include "support/Net.h"
#include "support/SipPeers.h"
#include "support/Wait.h"

using namespace HalynTest;

namespace {

int PortOf(const std::string &endpoint) {
    size_t colon = endpoint.rfind(':');
    return colon == std::string::npos ? 0 : atoi(endpoint.c_str() + colon + 1);
}

// One HTTP/1.0 POST to the account service; the reply's body.
std::string Post(int port, const std::string &path, const std::string &form) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    std::string request = "POST " + path +
                          " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: "
                          "application/x-www-form-urlencoded\r\nContent-Length: " +
                          std::to_string(form.size()) + "\r\n\r\n" + form;
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        pollfd p{fd, POLLIN, 0};
        char buf[4096];
        while (poll(&p, 1, 5000) == 1) {
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            reply.append(buf, static_cast<size_t>(n));
        }
    }
    close(fd);
    size_t body = reply.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : reply.substr(body + 4);
}

bool PortFree(int port, bool tcp) {
    int fd = socket(AF_INET, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    // Connections in TIME_WAIT hold no port a listener could not take.
    int one = 1;
    if (tcp) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool free = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return free;
}

TEST(LocalService, OneCommandServesSignInRegistrationJoinsAndStopsClean) {
    if (!LocalService::Available() || !HaveProgram("sipp")) GTEST_SKIP() << "a service program is missing";
    LocalService service;
    ASSERT_TRUE(service.Start(90)) << service.process.Log();
    const std::string base = service.Get("account_service");
    const int http = PortOf(base.substr(0, base.find("/api")));
    const std::string proxy = service.Get("sip_proxy");

    const std::string prelogin = Post(http, "/api/hln_get_prelogin.php", "");
    EXPECT_NE(std::string::npos, prelogin.find("<DefaultSIPProxy>" + proxy + "</DefaultSIPProxy>")) << prelogin;
    EXPECT_NE(std::string::npos, prelogin.find("<DefaultSTUNServer>" + service.Get("stun")));
    if (!service.Get("echo_server").empty()) {
        EXPECT_NE(std::string::npos,
                  prelogin.find("<DefaultEchoPort>" + std::to_string(PortOf(service.Get("echo_server")))));
    }

    const std::string signIn = Post(http, "/api/hln_signin.php", "userid=ann&pwd=ann-pw");
    EXPECT_NE(std::string::npos, signIn.find("<sip_uri>sip:ann@halyn.test</sip_uri>")) << signIn;
    EXPECT_NE(std::string::npos, signIn.find("<sip_password>ann-pw</sip_password>"));
    // host:port only: the sign-in reader puts "sip:" before each proxy.
    EXPECT_NE(std::string::npos, signIn.find("<sip_proxy><level3>" + proxy + "</level3></sip_proxy>")) << signIn;
    const std::string refused = Post(http, "/api/hln_signin.php", "userid=ann&pwd=nope");
    EXPECT_NE(std::string::npos, refused.find("<code>200</code><msg>Wrong user credentials.</msg>")) << refused;

    // The signed-in credentials register; another account's do not.
    struct Case {
        const char *user;
        const char *password;
        int status;
    } cases[] = {{"ann", "ann-pw", 0}, {"bob", "bob-pw", 0}, {"ann", "bob-pw", 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.user) + "/" + c.password);
        PeerProcess sipp;
        ASSERT_TRUE(StartSipp(sipp, "register_uac.xml", FreePort(), false, proxy, "ls_register",
                              {"-key", "user", c.user, "-au", c.user, "-ap", c.password}));
        EXPECT_EQ(c.status, sipp.Wait(30000)) << sipp.Log();
    }

    // A join through the proxy, and a second channel added by the channel
    // script while the first dialog is up.
    PeerProcess join;
    ASSERT_TRUE(StartSipp(
        join, "channel_join_uac.xml", FreePort(), false, proxy, "ls_join",
        {"-key", "user", "ann", "-key", "channel", "confctl-positional", "-key", "to_params", ";x=1", "-d", "4000"}));
    const std::string dump = R"({"cmd":"dump"})";
    const int controlPort = PortOf(service.Get("media_server_control"));
    auto command = [&](const std::string &json) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(controlPort));
        std::string line = json + "\n", reply;
        if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
            send(fd, line.data(), line.size(), MSG_NOSIGNAL);
            pollfd p{fd, POLLIN, 0};
            char buf[8192];
            while (reply.find('\n') == std::string::npos && poll(&p, 1, 5000) == 1) {
                ssize_t n = recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                reply.append(buf, static_cast<size_t>(n));
            }
        }
        close(fd);
        return reply;
    };
    ASSERT_TRUE(WaitUntil([&] { return command(dump).find("sip:ann@127.0.0.1") != std::string::npos; }, 10000));
    const std::string added =
        Post(http, "/api/hln_multi_chan_cmd.php",
             "mode=add&chan_uri=sip%3Aconfctl-positional%40halyn.test&to_uri=sip%3Aconfctl-static%40halyn.test"
             "&join_audio=1&join_text=1&user_session_id=sip%3Aann%40127.0.0.1%3Btag%3Dt1");
    EXPECT_NE(std::string::npos, added.find("<status>OK</status>")) << added;
    EXPECT_NE(std::string::npos, added.find("<hn_chan_type>static</hn_chan_type>"));
    const std::string users = Post(http, "/api/hln_chan_users.php", "chan_uri=sip%3Aconfctl-static%40halyn.test");
    EXPECT_NE(std::string::npos, users.find("user_uri='sip:ann@127.0.0.1'")) << users;
    EXPECT_EQ(0, join.Wait(30000)) << join.Log();

    // A stop leaves nothing: no service process, no port held.
    std::string kamPid;
    std::ifstream(service.RunFolder() + "/kamailio.pid") >> kamPid;
    const int udpPorts[] = {PortOf(proxy), PortOf(service.Get("media_server_sip")), PortOf(service.Get("stun"))};
    service.Stop();
    EXPECT_FALSE(kamPid.empty());
    if (!kamPid.empty()) {
        EXPECT_TRUE(WaitUntil([&] { return kill(atoi(kamPid.c_str()), 0) != 0; }, 5000));
    }
    for (int port : udpPorts) EXPECT_TRUE(WaitUntil([&] { return PortFree(port, false); }, 5000)) << port;
    EXPECT_TRUE(PortFree(http, true));
    EXPECT_TRUE(PortFree(controlPort, true));
}

}  // namespace

// A second start in the same process serves on its own endpoints (it once
// read the first start's, whose services were gone).
TEST(LocalService, EachStartReadsItsOwnEndpoints) {
    if (!LocalService::Available()) GTEST_SKIP() << "a service program is missing";
    LocalService service;
    ASSERT_TRUE(service.Start(60)) << service.process.Log();
    const std::string firstRun = service.Get("run"), firstHttp = service.Get("account_service");
    EXPECT_EQ(firstRun, service.RunFolder());
    service.Stop();
    ASSERT_TRUE(service.Start(60)) << service.process.Log();
    EXPECT_EQ(service.RunFolder(), service.Get("run"));
    EXPECT_NE(firstRun, service.Get("run"));
    const std::string http = service.Get("account_service");
    const int port = atoi(http.c_str() + http.rfind(':') + 1);
    EXPECT_FALSE(PortFree(port, true)) << http << " (first: " << firstHttp << ")";
    service.Stop();
}

namespace {

// The endpoints file an earlier run left: complete, its services gone.
void LeaveEarlierRun(const std::string &folder) {
    std::ofstream(folder + "/endpoints") << "account_service=http://127.0.0.1:" << ClosedPort()
                                         << "/api/\nsip_proxy=127.0.0.1:" << ClosedPort()
                                         << "\nsip_domain=halyn.test\nrun=" << folder << "\n";
}

int AccountServicePort(const std::string &endpoint) { return PortOf(endpoint.substr(0, endpoint.find("/api"))); }

}  // namespace

// Pids wrap while the folders of earlier runs stay in /tmp: a start in a
// process whose pid an earlier one had must not take that run's folder (its
// endpoints read as ready at once, and connector create failed with 10007).
TEST(LocalService, AStartNeverTakesAFolderOfAnEarlierProcess) {
    if (!LocalService::Available()) GTEST_SKIP() << "a service program is missing";
    // The names an earlier process of this pid gave its first starts.
    std::vector<std::string> planted;
    for (int start = 1; start <= 8; ++start) {
        const std::string folder = TempPath("localservice_" + std::to_string(start));
        if (mkdir(folder.c_str(), 0700) != 0) continue;
        LeaveEarlierRun(folder);
        planted.push_back(folder);
    }
    LocalService service;
    const bool started = service.Start(60);
    EXPECT_TRUE(started) << service.process.Log();
    if (started) {
        EXPECT_EQ(service.RunFolder(), service.Get("run"));
        const std::string http = service.Get("account_service");
        EXPECT_FALSE(PortFree(AccountServicePort(http), true)) << http;
    }
    service.Stop();
    for (const std::string &folder : planted) std::filesystem::remove_all(folder);
}

// The script given a folder of an earlier run again, stopped before its own
// kamailio is up: it signals no process by the earlier run's pid file, and
// leaves none of that run's endpoints to read as ready.
TEST(LocalService, ScriptGivenAnEarlierRunsFolderStopsOnlyWhatItStarted) {
    if (!LocalService::Available()) GTEST_SKIP() << "a service program is missing";
    std::string folder = TempPath("earlier_run_XXXXXX");
    ASSERT_NE(nullptr, mkdtemp(&folder[0]));
    LeaveEarlierRun(folder);
    PeerProcess bystander;
    ASSERT_TRUE(bystander.Start({"sleep", "60"}));
    std::ofstream(folder + "/kamailio.pid") << bystander.Pid() << "\n";
    PeerProcess script;
    ASSERT_TRUE(script.Start({std::string(HALYN_SOURCE_DIR) + "/scripts/local-service", "--run", folder, "--lifetime",
                              "60", "--program", LocalService::Program()},
                             folder + ".out"));
    // Stopped once it handles SIGTERM: it is then picking ports, its
    // kamailio (which would write a pid file of its own) not started yet.
    auto catchesTerm = [&] {
        std::ifstream status("/proc/" + std::to_string(script.Pid()) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.compare(0, 7, "SigCgt:") == 0)
                return (std::strtoull(line.c_str() + 7, nullptr, 16) >> (SIGTERM - 1) & 1) != 0;
        return false;
    };
    ASSERT_TRUE(WaitUntil([&] { return catchesTerm() || !script.Running(); }, 10000));
    script.Stop(15000);
    EXPECT_TRUE(bystander.Running()) << script.Log();
    EXPECT_NE(0, access((folder + "/endpoints").c_str(), F_OK));
    bystander.Stop();
    std::filesystem::remove_all(folder);
}

namespace {

// A folder of links, one for every program on PATH, to a recorder that
// appends its argv to log and runs the real program; first on PATH, it sees
// every program started by name, and every program those start.
std::string MakeArgvRecorder(const std::string &folder, const std::string &log) {
    const std::string bin = folder + "/bin", recorder = folder + "/record";
    const char *path = getenv("PATH");
    const std::string realPath = path ? path : "/usr/bin:/bin";
    std::ofstream(recorder) << "#!/bin/bash\n"
                               "name=${0##*/}\n"
                               "{ printf '%s' \"$name\"; printf ' %s' \"$@\"; printf '\\n'; } >> '"
                            << log
                            << "'\n"
                               "real=$(PATH='"
                            << realPath
                            << "' type -P \"$name\") || exit 127\n"
                               "exec \"$real\" \"$@\"\n";
    chmod(recorder.c_str(), 0700);
    mkdir(bin.c_str(), 0700);
    std::stringstream dirs(realPath);
    for (std::string dir; std::getline(dirs, dir, ':');) {
        std::error_code error;
        for (const auto &entry : std::filesystem::directory_iterator(dir, error)) {
            const std::string name = entry.path().filename();
            if (access(entry.path().c_str(), X_OK) == 0 && !entry.is_directory(error))
                symlink(recorder.c_str(), (bin + "/" + name).c_str());  // the first on PATH wins
        }
    }
    return bin + ":" + realPath;
}

}  // namespace

// Passwords of the world file reach kamailio, and no command line of any
// program the service runs carries one (any user of the machine reads those).
TEST(LocalService, NoPasswordOnAnyCommandLine) {
    if (!LocalService::Available() || !HaveProgram("sipp")) GTEST_SKIP() << "a service program is missing";
    std::string folder = TempPath("argv_XXXXXX");
    ASSERT_NE(nullptr, mkdtemp(&folder[0]));
    const std::string log = folder + "/argv.log", run = folder + "/run";
    const std::string path = MakeArgvRecorder(folder, log);
    // Digits only among them: kamcmd would have sent that one as a number.
    const std::vector<std::string> passwords = {"Zq7.pw-" + std::to_string(getpid()), "8404119375"};
    std::ofstream(folder + "/world") << "account ann " << passwords[0] << " Ann\naccount bob " << passwords[1]
                                     << " Bob\nchannel confctl-static static - Lobby\n";
    PeerProcess script;
    ASSERT_TRUE(
        script.Start({"env", "PATH=" + path, std::string(HALYN_SOURCE_DIR) + "/scripts/local-service", "--run", run,
                      "--lifetime", "60", "--world", folder + "/world", "--program", LocalService::Program()},
                     folder + "/script.out"));
    auto ready = [&] {
        std::ifstream in(run + "/endpoints");
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return all.find("\nrun=") != std::string::npos;
    };
    ASSERT_TRUE(WaitUntil([&] { return ready() || !script.Running(); }, 60000) && ready()) << script.Log();
    std::string proxy;
    for (std::ifstream in(run + "/endpoints"); std::getline(in, proxy);)
        if (proxy.compare(0, 10, "sip_proxy=") == 0) break;
    proxy = proxy.substr(10);
    PeerProcess sipp;
    ASSERT_TRUE(StartSipp(sipp, "register_uac.xml", FreePort(), false, proxy, "ls_digits",
                          {"-key", "user", "bob", "-au", "bob", "-ap", passwords[1]}));
    EXPECT_EQ(0, sipp.Wait(30000)) << sipp.Log();
    script.Stop(15000);

    std::ifstream in(log);
    const std::string argv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The recorder saw the services start.
    EXPECT_NE(std::string::npos, argv.find("\nkamailio ")) << argv.substr(0, 2000);
    EXPECT_NE(std::string::npos, argv.find("/mediaserver.py "));
    for (const std::string &password : passwords) {
        const size_t at = argv.find(password);
        EXPECT_EQ(std::string::npos, at) << argv.substr(argv.rfind('\n', at) + 1, 300);
    }
    std::filesystem::remove_all(folder);
}

// The end of the lifetime is a normal end.
TEST(LocalService, ExitsZeroWhenItsLifetimeIsOver) {
    if (!LocalService::Available()) GTEST_SKIP() << "a service program is missing";
    std::string folder = TempPath("lifetime_XXXXXX");
    ASSERT_NE(nullptr, mkdtemp(&folder[0]));
    PeerProcess script;
    ASSERT_TRUE(script.Start({std::string(HALYN_SOURCE_DIR) + "/scripts/local-service", "--run", folder + "/run",
                              "--lifetime", "5", "--program", LocalService::Program()},
                             folder + "/script.out"));
    EXPECT_EQ(0, script.Wait(60000)) << script.Log();
    std::filesystem::remove_all(folder);
}

// The control socket spoken directly: a call kamailio refuses, or a socket
// that is not there, is false with the reason.
TEST(LocalService, AControlCallKamailioRefusesSaysWhy) {
    if (!LocalService::Available()) GTEST_SKIP() << "a service program is missing";
    LocalService service;
    ASSERT_TRUE(service.Start(60)) << service.process.Log();
    const std::string ctl = "unix:" + service.RunFolder() + "/kamailio.ctl";
    std::string why;
    EXPECT_TRUE(KamailioCall(ctl, "htable.sets", {"accounts", "cyd", "cyd-pw"}, 5000, &why)) << why;
    EXPECT_FALSE(KamailioCall(ctl, "htable.sets", {"no_such_table", "cyd", "x"}, 5000, &why));
    EXPECT_NE(std::string::npos, why.find("htable.sets: ")) << why;
    EXPECT_FALSE(KamailioCall(ctl, "no.such.method", {}, 5000, &why));
    EXPECT_NE(std::string::npos, why.find("no.such.method: ")) << why;
    service.Stop();
    EXPECT_FALSE(KamailioCall(ctl, "core.version", {}, 2000, &why));
    EXPECT_NE(std::string::npos, why.find("cannot connect")) << why;
}
