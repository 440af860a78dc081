// ctest-labels: tsan
#include "halyn.system/PowerManager.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <systemd/sd-bus.h>

#include "support/Apartments.h"

using namespace HalynSystem;
using namespace HalynTest;

namespace {

// Records notices with the thread they came from.
class RecordingSink : public IPowerNoticeSink {
public:
    // A zero state is recorded as "sleep" and a non-zero one as "wake", so the tests compare words
    // in order rather than state numbers.
    void SetPowerState(int state) override { Add(state ? "wake" : "sleep"); }
    void DeviceAdded() override { Add("device"); }

    // Returns a copy made under the lock, so a test can compare the whole list while the monitor
    // thread goes on adding to it.
    std::vector<std::string> Notices() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_notices;
    }
    // Waits until count notices arrived (false after the deadline).
    bool WaitFor(size_t count, int ms = 3000) {
        std::unique_lock<std::mutex> hold(m_mutex);
        // The predicate is checked before the first wait, so notices that came earlier count too.
        // It asks for at least count, which is why the tests compare Notices() afterwards to catch
        // one too many.
        return m_changed.wait_for(hold, std::chrono::milliseconds(ms), [&] { return m_notices.size() >= count; });
    }
    // Before the first notice this is the id of no thread, which differs from the caller's own. A
    // check against it means something only after WaitFor has succeeded.
    std::thread::id LastThread() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_thread;
    }

private:
    // Runs on whichever thread delivers the notice. Text and thread id change under one lock, so a
    // test woken by the new count also sees the thread that belongs to it.
    void Add(const char *what) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_notices.push_back(what);
        m_thread = std::this_thread::get_id();
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_notices;
    std::thread::id m_thread;
};

// The scripted suspended time in microseconds: 1500000 stands for 1.5 s. It outlives a single test
// and ShortSeam does not reset it, so a test that depends on the clock sets it before it starts
// the monitor.
std::atomic<int64_t> g_suspended{0};
// How often the monitor read the clock: a jump made before its first read
// is part of the monitor's starting point, not a suspend.
std::atomic<int> g_clockReads{0};
// Handed to the monitor as its clock through the seam. The monitor thread calls it while the test
// thread moves the time and polls the read count, hence the two atomics.
int64_t FakeSuspendedTime() {
    ++g_clockReads;
    return g_suspended.load();
}

class TempDir {
public:
    TempDir() {
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/halyn-power-XXXXXX";
        m_path = mkdtemp(pattern);
    }
    ~TempDir() {
        std::string command = "rm -rf '" + m_path + "'";
        // The status is looked at and then ignored: a folder that cannot be removed is left behind
        // and does not fail the test.
        if (system(command.c_str()) != 0) {
        }
    }
    // The reference, and a c_str() taken from it, last as long as this object. A test that gives
    // the folder to the monitor therefore declares the TempDir before it starts the thread.
    const std::string &Path() const { return m_path; }
    void Touch(const char *name) {
        // Without O_EXCL an existing name is simply opened again. A file that cannot be created is
        // passed over here and shows up later as a missing notice.
        int fd = open((m_path + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) close(fd);
    }
    void Remove(const char *name) { unlink((m_path + "/" + name).c_str()); }

private:
    std::string m_path;
};

class PowerManagerTest : public ::testing::Test {
protected:
    // Runs after a body that a failed ASSERT cut short as well. The seam refers to the fixture's
    // sink, so it is taken away here, before the fixture and its sink are destroyed.
    void TearDown() override { PowerManager::SetSeamForTesting(nullptr); }

    // The scripted clock, a short clock period and the recording sink.
    PowerManagerSeam ShortSeam(const char *soundPath) {
        PowerManagerSeam seam;
        seam.soundDevicePath = soundPath;
        seam.suspendedTime = FakeSuspendedTime;
        // With a tick of 20 ms, the 100 ms pauses in the clock tests cover about five ticks,
        // enough for an unwanted notice to show.
        seam.tickMs = 20;
        seam.sink = &sink;
        // Counting starts afresh for the monitor about to start. Otherwise reads made for an
        // earlier test would satisfy ClockRead before the new monitor had taken its starting
        // point.
        g_clockReads = 0;
        return seam;
    }
    // True once the monitor read the clock the times given (off the bus,
    // once as it sets up and once a tick as it runs).
    static bool ClockRead(int times) {
        // Compares with >= because the monitor keeps reading on its ticks and may be past the
        // number by the time the test looks.
        return WaitUntil([&] { return g_clockReads.load() >= times; });
    }

    // A monitor on the seam with the bus off and short periods.
    SmartPtr<Thread> StartWith(const char *soundPath) {
        PowerManagerSeam seam = ShortSeam(soundPath);
        seam.noBus = true;
        // The time without further device changes after which a burst is reported. The 200 ms
        // pauses of the sound test are more than three such periods, so a second notice for the
        // same burst would be seen.
        seam.quietMs = 60;
        PowerManager::SetSeamForTesting(&seam);
        // The result is a null pointer when a monitor is already running, so callers check it
        // before they use the thread.
        return PowerManager::Start();
    }

    // Each test gets its own fixture object from gtest, so the list of notices starts out empty.
    RecordingSink sink;
};

}  // namespace

TEST(PowerManager, FourCharacterCodesInMemoryOrder) {
    // The lowest byte comes first: 0x23 is '#', 0x76 is 'v', 0x65 is 'e' and 0x64 is 'd'.
    EXPECT_EQ(String("#ved"), PowerManager::xxx(0x64657623));
    // Four zero bytes still give a string of length 4, so the length must not come from a search
    // for a terminator.
    EXPECT_EQ(4u, PowerManager::xxx(0).length());
}

TEST(PowerManager, StopOfNullThreadDoesNothing) {
    PowerManager::Stop(SmartPtr<Thread>());
    // With no monitor running there is nobody to take the notice, and the injection reports that
    // with false.
    EXPECT_FALSE(PowerManager::InjectForTesting('s'));
}

TEST_F(PowerManagerTest, InjectedSleepAndWakeComeInOrderFromTheMonitorThread) {
    SmartPtr<Thread> thread = StartWith("/nonexistent/snd");
    ASSERT_FALSE(thread.IsNull());
    // An unknown code is refused even while the monitor runs. The exact list compared below also
    // shows that the refused code left no notice behind.
    EXPECT_FALSE(PowerManager::InjectForTesting('x'));
    ASSERT_TRUE(PowerManager::InjectForTesting('s'));
    ASSERT_TRUE(PowerManager::InjectForTesting('w'));
    ASSERT_TRUE(sink.WaitFor(2));
    EXPECT_EQ((std::vector<std::string>{"sleep", "wake"}), sink.Notices());
    // Injection only hands the notice over: the sink is called on the monitor's thread and not
    // inside InjectForTesting.
    EXPECT_NE(std::this_thread::get_id(), sink.LastThread());
    PowerManager::Stop(thread);
    // The same code was accepted a moment ago, so the refusal here shows that Stop has taken the
    // monitor out of use.
    EXPECT_FALSE(PowerManager::InjectForTesting('s'));
}

TEST_F(PowerManagerTest, OnlyOneMonitorRunsAtATime) {
    SmartPtr<Thread> first = StartWith(nullptr);
    ASSERT_FALSE(first.IsNull());
    // The second start yields a null pointer and leaves the first monitor running. Once that one
    // is stopped, the place is free and the next Start succeeds with the seam that is still set.
    EXPECT_TRUE(PowerManager::Start().IsNull());
    PowerManager::Stop(first);
    SmartPtr<Thread> again = PowerManager::Start();
    EXPECT_FALSE(again.IsNull());
    PowerManager::Stop(again);
}

TEST_F(PowerManagerTest, StopRightAfterStartEndsTheThread) {
    // How far the new thread has come when Stop reaches it differs from run to run. Twenty rounds
    // give the stop a chance to fall into different moments of the start.
    for (int i = 0; i < 20; ++i) {
        SmartPtr<Thread> thread = StartWith(nullptr);
        ASSERT_FALSE(thread.IsNull());
        PowerManager::Stop(thread);
        // Joined: a second join of an ended thread succeeds at once.
        EXPECT_TRUE(thread->Join(TimeSpan::FromMilliseconds(0)));
    }
    // The sink is shared by the twenty rounds, so this one check shows that neither starting nor
    // stopping sends a notice by itself.
    EXPECT_TRUE(sink.Notices().empty());
}

TEST_F(PowerManagerTest, ABurstOfSoundDeviceNodesIsOneNotice) {
    TempDir snd;
    SmartPtr<Thread> thread = StartWith(snd.Path().c_str());
    ASSERT_FALSE(thread.IsNull());
    ASSERT_TRUE(ClockRead(2));  // set up: the watch is in place
    snd.Touch("timer");                                          // not a card node
    snd.Touch("controlC2");
    snd.Touch("pcmC2D0p");
    snd.Touch("pcmC2D0c");
    ASSERT_TRUE(sink.WaitFor(1));
    // One notice is already there. The pause outlasts the 60 ms quiet period, so a burst split
    // into several notices would lengthen the list before it is compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ((std::vector<std::string>{"device"}), sink.Notices());

    // Nodes that go away are reported like nodes that appear: three removals in a row make one
    // more "device".
    snd.Remove("pcmC2D0c");
    snd.Remove("pcmC2D0p");
    snd.Remove("controlC2");
    ASSERT_TRUE(sink.WaitFor(2));
    // Removed only after the second notice has come. If this name counted as a card node, its
    // removal would stand alone and add a third entry.
    snd.Remove("timer");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ((std::vector<std::string>{"device", "device"}), sink.Notices());
    PowerManager::Stop(thread);
}

TEST_F(PowerManagerTest, ClockJumpIsSleepThenWake) {
    // A starting value other than zero shows that the monitor reacts to the change since its first
    // read and not to the size of the number.
    g_suspended = 1000000;
    SmartPtr<Thread> thread = StartWith(nullptr);
    ASSERT_FALSE(thread.IsNull());
    ASSERT_TRUE(ClockRead(1));
    g_suspended += 1500000;  // below the 2 s threshold: jitter, not a suspend
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(sink.Notices().empty());
    // Adds 3 s. Whether or not the earlier 1.5 s still counts, the jump is 3 s or 4.5 s and so
    // lies above the 2 s threshold.
    g_suspended += 3 * 1000000;
    ASSERT_TRUE(sink.WaitFor(2));
    // Leaves room for a few more ticks, in which a jump counted twice would add a second pair of
    // notices.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ((std::vector<std::string>{"sleep", "wake"}), sink.Notices());
    PowerManager::Stop(thread);
}

// ---------------------------------------------------------------- logind

namespace {

// A private bus daemon on a socket in a temporary folder.
class PrivateBus {
public:
    PrivateBus() {
        m_socket = m_dir.Path() + "/bus";
        std::string config = m_dir.Path() + "/bus.conf";
        FILE *f = fopen(config.c_str(), "w");
        // Leaving here keeps m_pid at -1, so Ready() is false and the tests that need a bus skip
        // themselves.
        if (!f) return;
        // The policy lets any connection own any name and send to any destination. FakeLogind
        // needs this to claim logind's name, and the monitor needs it to call the fake.
        fprintf(f,
                "<busconfig><type>session</type><listen>unix:path=%s</listen>"
                "<auth>EXTERNAL</auth><policy context=\"default\">"
                "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                "<allow own=\"*\"/></policy></busconfig>\n",
                m_socket.c_str());
        fclose(f);
        m_pid = fork();
        if (m_pid == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            execlp("dbus-daemon", "dbus-daemon", "--nofork", "--nosyslog", ("--config-file=" + config).c_str(),
                   (char *)nullptr);
            // Reached when the daemon could not be executed. _exit leaves the child without
            // running the exit handlers or flushing the stdio buffers it inherited from the test.
            // The parent then finds no socket and Ready() stays false.
            _exit(127);
        }
        // The socket's file exists from its bind, a moment before the
        // daemon listens: ready once a connection is taken.
        for (int i = 0; i < 200 && !m_listening; ++i) {
            // The loop makes at most 200 tries with 10 ms between them, so a daemon that does not
            // come up costs about two seconds and not a hang.
            struct stat st;
            if (stat(m_socket.c_str(), &st) == 0) m_listening = Accepts();
            if (!m_listening) usleep(10000);
        }
    }
    ~PrivateBus() { Stop(); }
    void Stop() {
        // The guard matters because kill with -1 would signal every process the user may signal.
        // It also lets Stop be called twice, as when a test stops the bus and the destructor
        // follows.
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            // Waits for the daemon to end and collects it, so no zombie stays behind and the
            // folder is removed after its user has gone.
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }
    // Both parts are needed: the pid is positive even if the exec failed in the child, and
    // m_listening stays true after Stop.
    bool Ready() const { return m_pid > 0 && m_listening; }
    std::string Address() const { return "unix:path=" + m_socket; }

private:
    // Connects once and hangs up again. Success proves that the daemon listens, which the mere
    // presence of the socket file does not.
    bool Accepts() const {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        snprintf(addr.sun_path, sizeof addr.sun_path, "%s", m_socket.c_str());
        bool ok = connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
        close(fd);
        return ok;
    }

    // Declared first and so destroyed last: the destructor body stops the daemon before the folder
    // with its socket is deleted.
    TempDir m_dir;
    std::string m_socket;
    pid_t m_pid = -1;
    bool m_listening = false;
};

// Stands in for logind: owns its name, hands out delay locks (the read end
// stays here, so a closed lock shows as a hang-up) and sends PrepareForSleep
// when asked. All bus work happens on its own thread.
class FakeLogind {
public:
    explicit FakeLogind(const std::string &address) {
        // Every early return leaves m_ok false and starts no thread. The destructor copes with
        // that by testing m_thread and m_bus before it uses them.
        if (sd_bus_new(&m_bus) < 0) return;
        sd_bus_set_address(m_bus, address.c_str());
        // Makes this a connection to a bus daemon, with the greeting it expects, and not a direct
        // peer link. Without it no name could be requested.
        sd_bus_set_bus_client(m_bus, 1);
        if (sd_bus_start(m_bus) < 0) return;
        // The table is static because sd-bus keeps using it for as long as the object is
        // registered. The unprivileged flag lets an ordinary user's process call Inhibit.
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0), SD_BUS_METHOD("Inhibit", "ssss", "h", OnInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_SIGNAL("PrepareForSleep", "b", 0), SD_BUS_VTABLE_END};
        sd_bus_add_object_vtable(m_bus, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", vtable,
                                 this);
        // The name is requested after the object is in place, so a client that finds the name on
        // the bus can already call Inhibit on it.
        if (sd_bus_request_name(m_bus, "org.freedesktop.login1", 0) < 0) return;
        m_ok = true;
        // Started last: from here until the join in the destructor, the bus connection is used by
        // this thread alone.
        m_thread = std::thread([this] { Loop(); });
    }
    ~FakeLogind() {
        m_stop = true;
        // The join comes before the descriptors and the bus are released, since the loop may still
        // be inside a bus call that uses them.
        if (m_thread.joinable()) m_thread.join();
        for (int fd : m_lockReadEnds) close(fd);
        if (m_bus) sd_bus_flush_close_unref(m_bus);
    }
    bool Ok() const { return m_ok; }
    // 1 stands for sleep and 2 for wake, so that 0 can mean nothing to send. There is a single
    // slot, and a second Send would replace one not yet picked up; the tests wait for the notice
    // in between.
    void Send(bool sleep) { m_pending.store(sleep ? 1 : 2); }
    int Inhibits() const { return m_inhibits.load(); }
    // True when every delay lock handed out so far has been released.
    bool AllLocksReleased() {
        std::lock_guard<std::mutex> hold(m_mutex);
        // With no lock handed out there is nothing to check and the answer is true, so the tests
        // first wait until Inhibits() shows that a lock exists.
        for (int fd : m_lockReadEnds) {
            struct pollfd p = {fd, POLLIN, 0};
            // A pipe's read end reports POLLHUP once the last copy of the write end is closed. The
            // zero timeout makes this a look at the present state, and a result of 0 means a lock
            // is still held.
            if (poll(&p, 1, 0) != 1 || !(p.revents & POLLHUP)) return false;
        }
        return true;
    }

private:
    static int OnInhibit(sd_bus_message *m, void *userdata, sd_bus_error *) {
        FakeLogind *self = static_cast<FakeLogind *>(userdata);
        const char *what, *who, *why, *mode;
        // The four strings belong to the message and are valid only while it lives, so what is
        // kept beyond this call is copied.
        sd_bus_message_read(m, "ssss", &what, &who, &why, &mode);
        int fds[2];
        // A negative errno returned from a handler is sent to the caller by sd-bus as an error
        // reply.
        if (pipe2(fds, O_CLOEXEC) != 0) return -errno;
        {
            std::lock_guard<std::mutex> hold(self->m_mutex);
            // Stored before the reply leaves, so AllLocksReleased() already knows of the lock when
            // the client receives it.
            self->m_lockReadEnds.push_back(fds[0]);
        }
        self->m_lastMode = mode;
        int rc = sd_bus_reply_method_return(m, "h", fds[1]);
        // If this end stayed open here, the pipe would have a writer for good and the hang-up that
        // shows a released lock would not come.
        close(fds[1]);  // the reply holds its own copy
        // Counted last, when the read end is stored and the local write end is closed, so a test
        // that sees the new count can go on to ask about the lock.
        ++self->m_inhibits;
        return rc;
    }
    void Loop() {
        while (!m_stop) {
            // Takes the request and clears the slot in one step, so a request is sent once and one
            // that arrives just after is kept for the next round.
            int pending = m_pending.exchange(0);
            if (pending)
                sd_bus_emit_signal(m_bus, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                   "PrepareForSleep", "b", pending == 1 ? 1 : 0);
            // One call handles a single step of work. The loop goes on until nothing is left, as
            // waiting with messages still queued would delay them.
            while (sd_bus_process(m_bus, nullptr) > 0) {
            }
            // Waits at most 10000 microseconds. Send and the destructor merely set a flag and do
            // not wake the thread, so this limit is what gets them noticed within about 10 ms.
            sd_bus_wait(m_bus, 10000);
        }
    }

    sd_bus *m_bus = nullptr;
    bool m_ok = false;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_pending{0};
    std::atomic<int> m_inhibits{0};
    // Guards m_lockReadEnds, which the bus thread extends while the test thread walks through it.
    std::mutex m_mutex;
    std::vector<int> m_lockReadEnds;
    std::string m_lastMode;
};

}  // namespace

TEST_F(PowerManagerTest, LogindPrepareForSleepOverThePrivateBus) {
    PrivateBus bus;
    if (!bus.Ready()) GTEST_SKIP() << "dbus-daemon is not available";
    FakeLogind logind(bus.Address());
    ASSERT_TRUE(logind.Ok());
    // sd-bus takes the address of the system bus from this variable when it opens the connection,
    // so it has to be set before the monitor starts.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.Address().c_str(), 1);

    PowerManagerSeam seam;
    seam.soundDevicePath = "/nonexistent/snd";
    seam.sink = &sink;
    PowerManager::SetSeamForTesting(&seam);
    SmartPtr<Thread> thread = PowerManager::Start();
    ASSERT_FALSE(thread.IsNull());
    ASSERT_TRUE(WaitUntil([&] { return logind.Inhibits() == 1; }));
    // The monitor asks for its lock while it opens the bus, a moment before
    // it records that it uses one.
    EXPECT_TRUE(WaitUntil([] { return PowerManager::IsUsingBusForTesting(); }));
    // While nothing happens the monitor holds its lock, since a delay lock has to be there before
    // the sleep is announced.
    EXPECT_FALSE(logind.AllLocksReleased());

    logind.Send(true);
    ASSERT_TRUE(sink.WaitFor(1));
    // The delay lock goes once the apartments have been told.
    EXPECT_TRUE(WaitUntil([&] { return logind.AllLocksReleased(); }));
    logind.Send(false);
    // The wake is sent only after the sleep was seen, so the two cannot meet in the fake's single
    // slot.
    ASSERT_TRUE(sink.WaitFor(2));
    EXPECT_EQ((std::vector<std::string>{"sleep", "wake"}), sink.Notices());
    // A new delay lock for the next sleep.
    EXPECT_TRUE(WaitUntil([&] { return logind.Inhibits() == 2; }));

    PowerManager::Stop(thread);
    // The first lock went with the sleep. What this waits for is the second one, taken after the
    // wake, which has to be given up when the monitor stops.
    EXPECT_TRUE(WaitUntil([&] { return logind.AllLocksReleased(); }));
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

TEST_F(PowerManagerTest, ABusThatGoesAwayFallsBackToTheClock) {
    PrivateBus bus;
    if (!bus.Ready()) GTEST_SKIP() << "dbus-daemon is not available";
    // Held by pointer so that the test can end the service in the middle of its run and while the
    // daemon is still up.
    std::unique_ptr<FakeLogind> logind(new FakeLogind(bus.Address()));
    ASSERT_TRUE(logind->Ok());
    setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.Address().c_str(), 1);
    PowerManagerSeam seam = ShortSeam("/nonexistent/snd");
    PowerManager::SetSeamForTesting(&seam);
    g_suspended = 0;
    SmartPtr<Thread> thread = PowerManager::Start();
    ASSERT_FALSE(thread.IsNull());
    ASSERT_TRUE(WaitUntil([&] { return logind->Inhibits() == 1; }));
    EXPECT_TRUE(PowerManager::IsUsingBusForTesting());

    // The service closes its connection first and the daemon ends afterwards, so the fake is not
    // left working on a dead bus.
    logind.reset();
    bus.Stop();
    ASSERT_TRUE(WaitUntil([] { return !PowerManager::IsUsingBusForTesting(); }));
    // Its starting point on the clock is taken after it tells it left the bus.
    ASSERT_TRUE(ClockRead(1));
    // Five seconds lie well above the 2 s threshold, so the pair of notices has to come from the
    // clock now that the bus is gone.
    g_suspended += 5 * 1000000;
    ASSERT_TRUE(sink.WaitFor(2));
    EXPECT_EQ((std::vector<std::string>{"sleep", "wake"}), sink.Notices());
    PowerManager::Stop(thread);
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

TEST_F(PowerManagerTest, UnreachableBusFallsBackToTheClock) {
    // No socket exists under this path, so the connection fails at once and the monitor has to
    // choose the clock while it starts.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/halyn-bus", 1);
    PowerManagerSeam seam = ShortSeam("/nonexistent/snd");
    PowerManager::SetSeamForTesting(&seam);
    g_suspended = 0;
    SmartPtr<Thread> thread = PowerManager::Start();
    ASSERT_FALSE(thread.IsNull());
    // Waiting for the first read does two things: the jump below is then measured from a known
    // start, and the question about the bus is asked after the monitor has made its choice.
    ASSERT_TRUE(ClockRead(1));
    EXPECT_FALSE(PowerManager::IsUsingBusForTesting());
    g_suspended += 5 * 1000000;
    ASSERT_TRUE(sink.WaitFor(2));
    EXPECT_EQ((std::vector<std::string>{"sleep", "wake"}), sink.Notices());
    PowerManager::Stop(thread);
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

// ---------------------------------------------------------------- router

namespace {

// Counts what one apartment hears.
class ApartmentEar : public SharedStaObject {
    HALYN_CLASS_NAME(ApartmentEar, SharedStaObject)

public:
    static SmartPtr<ApartmentEar> Create() { return SmartPtr<ApartmentEar>::FromNew(new ApartmentEar); }
    void OnPowerStateChanged(const Apartment::EventPowerStateChanged::args_t &args) {
        std::lock_guard<std::mutex> hold(mutex);
        // Only the powered-on state is noted as "wake"; whatever else arrives is noted as "sleep".
        heard.push_back(args.GetArgs() == PowerStateChangePoweredOn ? "wake" : "sleep");
    }
    void OnDeviceAdded(const Apartment::EventDeviceAdded::args_t &) {
        std::lock_guard<std::mutex> hold(mutex);
        heard.push_back("device");
    }
    std::vector<std::string> Heard() {
        std::lock_guard<std::mutex> hold(mutex);
        return heard;
    }

    // The handlers run on the apartment's thread while the test thread polls Heard(), so both go
    // through this lock.
    std::mutex mutex;
    std::vector<std::string> heard;
};

}  // namespace

class PowerManagerRouterTest : public ApartmentsFixture {
protected:
    void SetUp() override {
        PowerManagerSeam seam;
        seam.noBus = true;
        seam.soundDevicePath = "/nonexistent/snd";
        seam.quietMs = 20;
        PowerManager::SetSeamForTesting(&seam);  // notices go to the router
    }
    void TearDown() override {
        // The apartments are shut down first, while the seam still applies, and the seam is
        // removed afterwards.
        ApartmentsFixture::TearDown();
        PowerManager::SetSeamForTesting(nullptr);
    }
    SmartPtr<ApartmentEar> Listen(const ApartmentId &id) {
        SmartPtr<ApartmentEar> ear = ApartmentEar::Create();
        // The listeners are added on the apartment's own thread, because GetCurrentApartment()
        // answers for the thread that calls it. The block refers to the local ear, which works
        // because RunOn returns after the block has run.
        RunOn(id, [&] {
            SmartPtr<Apartment> apartment = MessageRouter::Get()->GetCurrentApartment();
            apartment->_EventPowerStateChanged().AddEventListener(&ApartmentEar::OnPowerStateChanged, ear.Get());
            apartment->_EventDeviceAdded().AddEventListener(&ApartmentEar::OnDeviceAdded, ear.Get());
        });
        return ear;
    }
    void Unlisten(const ApartmentId &id, const SmartPtr<ApartmentEar> &ear) {
        RunOn(id, [&] {
            SmartPtr<Apartment> apartment = MessageRouter::Get()->GetCurrentApartment();
            // Removal names the same method and object as Listen did, since that pair identifies
            // the listener. It runs before the ear is released.
            apartment->_EventPowerStateChanged().RemoveEventListener(&ApartmentEar::OnPowerStateChanged, ear.Get());
            apartment->_EventDeviceAdded().RemoveEventListener(&ApartmentEar::OnDeviceAdded, ear.Get());
        });
    }
};

TEST_F(PowerManagerRouterTest, SleepWakeAndDevicesReachEveryApartment) {
    ApartmentId ids[3] = {StartApartment("Power 1"), StartApartment("Power 2"), StartApartment("Power 3")};
    SmartPtr<ApartmentEar> ears[3];
    for (int i = 0; i < 3; ++i) ears[i] = Listen(ids[i]);
    MessageRouter::Get()->SetPowerMonitoringEnabled(true);
    MessageRouter::Get()->SetPowerMonitoringEnabled(true);  // still one monitor
    ASSERT_TRUE(PowerManager::InjectForTesting('s'));
    ASSERT_TRUE(PowerManager::InjectForTesting('w'));
    ASSERT_TRUE(PowerManager::InjectForTesting('d'));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Waits for the number first and compares the order next, so a wrong order is reported as
        // a list and not as a timeout.
        EXPECT_TRUE(WaitUntil([&] { return ears[i]->Heard().size() == 3; }));
        EXPECT_EQ((std::vector<std::string>{"sleep", "wake", "device"}), ears[i]->Heard());
    }
    // One call to disable ends the monitor although it was enabled twice, so the calls are not
    // counted against each other.
    MessageRouter::Get()->SetPowerMonitoringEnabled(false);
    EXPECT_FALSE(PowerManager::InjectForTesting('s'));
    for (int i = 0; i < 3; ++i) Unlisten(ids[i], ears[i]);
}

TEST_F(PowerManagerRouterTest, QuitAllCompletesWhileNoticesKeepArriving) {
    ApartmentId ids[2] = {StartApartment("Power 1"), StartApartment("Power 2")};
    SmartPtr<ApartmentEar> ears[2] = {Listen(ids[0]), Listen(ids[1])};
    MessageRouter::Get()->SetPowerMonitoringEnabled(true);
    std::atomic<bool> stop{false};
    std::atomic<int> injected{0};
    std::thread flood([&] {
        const char notices[] = {'s', 'w', 'd'};
        for (int n = 0; !stop; ++n) {
            // Once the monitor has gone, the injection returns false and the loop simply tries
            // again, so the counter holds the accepted notices alone.
            if (PowerManager::InjectForTesting(notices[n % 3])) ++injected;
            std::this_thread::yield();
        }
    });
    // More than 20 notices in both apartments prove that the traffic is really flowing before the
    // shutdown begins.
    ASSERT_TRUE(WaitUntil([&] { return ears[0]->Heard().size() > 20 && ears[1]->Heard().size() > 20; }));
    auto started = std::chrono::steady_clock::now();
    MessageRouter::Get()->QuitAll();
    MessageRouter::Get()->WaitAll();
    auto took = std::chrono::steady_clock::now() - started;
    // Set after the time has been taken: the flood goes on through QuitAll and WaitAll, which is
    // the situation under test.
    stop = true;
    flood.join();
    EXPECT_GT(injected.load(), 0);
    EXPECT_LT(took, std::chrono::seconds(10));          // bounded: no deadlock between the stop and the notices
    EXPECT_FALSE(PowerManager::InjectForTesting('s'));  // the monitor went with QuitAll
    // Removes the router that has been shut down, so that a later test does not go on with it.
    MessageRouter::DestroyInstance();
}
