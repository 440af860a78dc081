// ctest-labels: tsan
#include "halyn.system/InputDeviceMonitor.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/LogCapture.h"
#include "support/PeerProcess.h"
#include "support/Wait.h"

using namespace HalynSystem;
using namespace HalynTest;

namespace {

// Counts in microseconds, as the idle test shows: with a timeout of 5 it steps this by 4900000 and
// then 100000. It is atomic because the test thread moves it while the monitor's worker reads it.
std::atomic<int64_t> g_now{1000000000};
int64_t FakeClock() { return g_now.load(); }

// What the callbacks heard, from the worker thread.
struct Heard {
    // Guards both vectors: the callbacks append on the worker thread while the test thread polls
    // and reads.
    std::mutex lock;
    std::vector<std::set<int>> sets;
    std::vector<bool> idles;

    // A callback is a plain function plus a user pointer, so the object comes back through the
    // cast. The keys go into a std::set, which makes comparisons independent of the order in which
    // the event lists them, and the set is built before locking so the lock covers just the
    // append.
    static void OnKeys(const InputDeviceStateChangedEvent &event, void *user) {
        Heard *self = static_cast<Heard *>(user);
        std::set<int> keys;
        for (size_t i = 0; i < event.GetPressedKeys().size(); ++i) keys.insert(event.GetPressedKeys()[i]);
        std::lock_guard<std::mutex> hold(self->lock);
        self->sets.push_back(keys);
    }
    static void OnIdle(const InputIdleEvent &event, void *user) {
        Heard *self = static_cast<Heard *>(user);
        std::lock_guard<std::mutex> hold(self->lock);
        self->idles.push_back(event.idle);
    }
    size_t SetCount() {
        std::lock_guard<std::mutex> hold(lock);
        return sets.size();
    }
    // Returns a copy taken under the lock, so a caller can compare it at leisure while the worker
    // keeps appending.
    std::vector<bool> Idles() {
        std::lock_guard<std::mutex> hold(lock);
        return idles;
    }
    // Every call builds the same pair of function and this, which is why a fresh value can be
    // passed to UnRegisterHandler to remove what an earlier one registered.
    InputDeviceCallBack Keys() { return InputDeviceCallBack{&Heard::OnKeys, this}; }
    InputIdleCallBack Idle() { return InputIdleCallBack{&Heard::OnIdle, this}; }
};

class InputMonitorTest : public ::testing::Test {
protected:
    // Points the monitor at an empty folder and a pipe, so the pipe is its one source of events.
    // This has to happen before a test registers a callback, because the first registration starts
    // the worker.
    void SetUp() override {
        // mkdtemp writes the generated name over the X characters, so this must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/hn-input-XXXXXX";
        folder = mkdtemp(pattern);
        ASSERT_EQ(0, pipe2(fds, O_CLOEXEC));
        InputSourceForTesting source;
        source.deviceFolder = folder.c_str();
        source.eventPipe = fds[0];
        source.clock = &FakeClock;
        // Ticks pass in real time even though the clock is faked. A sleep of 100 ms in a test
        // therefore gives the worker several chances to look at the fake clock.
        source.tickMilliseconds = 20;
        InputDeviceMonitorImpl::SetSourceForTesting(source);
    }
    // The monitor is a singleton that outlives the test, so its timeout is put back to 0 here. The
    // pipe is closed only after the check that the worker has stopped, since until then the worker
    // may be reading from it.
    void TearDown() override {
        M()->SetIdleTimeout(0);
        ASSERT_FALSE(Impl()->IsRunning()) << "a test left a callback registered";
        close(fds[0]);
        // A test that ends the source itself closes the write end and stores -1, so it is not
        // closed a second time here.
        if (fds[1] >= 0) close(fds[1]);
        rmdir(folder.c_str());
    }
    static InputDeviceMonitor *M() { return InputDeviceMonitor::GetInstance(); }
    static InputDeviceMonitorImpl *Impl() { return InputDeviceMonitorImpl::GetInstance(); }

    // Writes the event and its closing report in a single write, the way a device groups them. A
    // pipe write this small is atomic, so the two records can't be split by another writer.
    void Send(int type, int code, int value) {
        input_event records[2] = {};
        records[0].type = uint16_t(type);
        records[0].code = uint16_t(code);
        records[0].value = value;
        // Code and value stay zero from the initialiser, and SYN_REPORT is code 0, so this record
        // is a complete report.
        records[1].type = EV_SYN;
        ASSERT_EQ(ssize_t(sizeof records), write(fds[1], records, sizeof records));
    }
    void Key(int code, int value) { Send(EV_KEY, code, value); }
    // The next notification after n; its set.
    std::set<int> Await(Heard &heard, size_t n) {
        // n is a zero-based index: Await(heard, 0) waits for the first set. On a timeout the
        // result is {-1}, which differs from every set the tests expect, including the empty one,
        // so a missing notification can't pass for "all keys up". EXPECT is used because ASSERT
        // can't appear in a function that returns a value.
        EXPECT_TRUE(WaitUntil([&] { return heard.SetCount() > n; }));
        std::lock_guard<std::mutex> hold(heard.lock);
        return heard.sets.size() > n ? heard.sets[n] : std::set<int>{-1};
    }

    std::string folder;
    // fds[0] is the read end handed to the monitor, fds[1] the write end used by the tests.
    int fds[2];
};

}  // namespace

// Runs one long sequence, so each row builds on the keys still held from the rows before it. The
// expected sets use the monitor's numbering, such as 257 for left shift, while the input uses
// evdev codes.
TEST_F(InputMonitorTest, PressedSetFollowsKeysAndButtons) {
    Heard heard;
    M()->RegisterHandler(heard.Keys());
    struct Case {
        int type, code, value;
        std::set<int> after;  // the notified set; {} with notify=false: none
        bool notify;
    } cases[] = {
        {EV_KEY, KEY_LEFTSHIFT, 1, {257}, true}, {EV_KEY, KEY_RIGHTSHIFT, 1, {257, 258}, true},
        {EV_KEY, KEY_LEFTSHIFT, 0, {258}, true}, {EV_KEY, KEY_RIGHTSHIFT, 0, {}, true},
        {EV_KEY, BTN_MIDDLE, 1, {267}, true},    {EV_KEY, BTN_SIDE, 1, {267, 268}, true},
        {EV_KEY, BTN_MIDDLE, 0, {268}, true},    {EV_KEY, BTN_SIDE, 0, {}, true},
        {EV_KEY, KEY_A, 1, {0}, true},           {EV_KEY, KEY_A, 2, {0}, true},  // auto-repeat: notified, set unchanged
        {EV_KEY, KEY_CAPSLOCK, 1, {}, false},    {EV_REL, REL_X, 5, {}, false},
        {EV_ABS, ABS_X, 5, {}, false},           {EV_KEY, KEY_A, 0, {}, true},
    };
    // Advances only for rows that notify, so it is the index of the next expected set. A silent
    // row that did notify would shift the rest: if caps lock reported {0} as set 10, the final
    // release of A, which expects {} at index 10, would fail.
    size_t n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.code) + "/" + std::to_string(c.value));
        Send(c.type, c.code, c.value);
        if (!c.notify) continue;
        EXPECT_EQ(c.after, Await(heard, n));
        ++n;
    }
    // UnRegisterHandler returns after any dispatch in flight, so the count read below can't change
    // any more.
    M()->UnRegisterHandler(heard.Keys());
    // Silent events caused nothing beyond the listed notifications.
    EXPECT_EQ(n, heard.SetCount());
}

// Walks the idle state through two full cycles on the fake clock, ending the first with mouse
// motion and the second with a key.
TEST_F(InputMonitorTest, IdleAfterTimeoutOnceAndInputEndsIt) {
    Heard heard;
    M()->RegisterHandler(heard.Keys());
    M()->RegisterHandler(heard.Idle());
    Key(KEY_B, 1);
    Key(KEY_B, 0);
    Await(heard, 1);  // the last input happened at the fake "now"
    M()->SetIdleTimeout(5);
    // Now 4.9 s after the last input, just short of the timeout. Both key events had to be
    // consumed before this step: a key-up read afterwards would count as input at the later time
    // and push the expiry back.
    g_now += 4900000;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(heard.Idles().empty());
    // Reaches exactly 5.0 s, which is already enough: the limit itself counts as idle.
    g_now += 100000;
    ASSERT_TRUE(WaitUntil([&] { return !heard.Idles().empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // several ticks
    EXPECT_EQ(std::vector<bool>{true}, heard.Idles());

    // Motion ends idleness without a key notification.
    Send(EV_REL, REL_Y, 1);
    ASSERT_TRUE(WaitUntil([&] { return heard.Idles().size() == 2; }));
    EXPECT_EQ((std::vector<bool>{true, false}), heard.Idles());
    // Still the two sets from pressing and releasing B; the motion added none.
    EXPECT_EQ(2u, heard.SetCount());

    // Jumps a whole timeout ahead, so idleness comes a second time and shows that the state was
    // rearmed by the motion.
    g_now += 5000000;
    ASSERT_TRUE(WaitUntil([&] { return heard.Idles().size() == 3; }));
    Key(KEY_C, 1);
    ASSERT_TRUE(WaitUntil([&] { return heard.Idles().size() == 4; }));
    Key(KEY_C, 0);
    // Index 3 is the release of C, after B down, B up and C down. It raises no idle event because
    // the press had already ended the idle state.
    Await(heard, 3);
    EXPECT_EQ((std::vector<bool>{true, false, true, false}), heard.Idles());
    M()->UnRegisterHandler(heard.Keys());
    M()->UnRegisterHandler(heard.Idle());
}

TEST_F(InputMonitorTest, WorkerRunsWhileAnyCallbackIsRegisteredAndHeldKeysSurvive) {
    Heard heard;
    // The monitor is shared by all tests in the process, so starts are compared with this value
    // and not with zero.
    unsigned int starts = Impl()->GetStartCount();
    EXPECT_FALSE(Impl()->IsRunning());
    M()->RegisterHandler(heard.Keys());
    EXPECT_TRUE(Impl()->IsRunning());
    M()->RegisterHandler(heard.Idle());
    // The second callback joined the running worker instead of starting another.
    EXPECT_EQ(starts + 1, Impl()->GetStartCount());
    Key(KEY_A, 1);
    EXPECT_EQ(std::set<int>{0}, Await(heard, 0));
    // Removing one of two callbacks must leave the worker running; it stops when the last one
    // goes.
    M()->UnRegisterHandler(heard.Keys());
    EXPECT_TRUE(Impl()->IsRunning());
    M()->UnRegisterHandler(heard.Idle());
    EXPECT_FALSE(Impl()->IsRunning());
    // Unregistering what is not registered changes nothing.
    M()->UnRegisterHandler(heard.Idle());

    M()->RegisterHandler(heard.Idle());
    M()->RegisterHandler(heard.Keys());
    EXPECT_EQ(starts + 2, Impl()->GetStartCount());
    // A was pressed before the worker stopped and no release was ever sent, so the restarted
    // worker still reports it next to B. The index continues at 1 because heard kept the set from
    // the first half.
    Key(KEY_B, 1);
    EXPECT_EQ((std::set<int>{0, 0x0B}), Await(heard, 1));
    Key(KEY_A, 0);
    EXPECT_EQ(std::set<int>{0x0B}, Await(heard, 2));
    // Releases the last key, because held keys survive a stop and would otherwise show up in the
    // next test.
    Key(KEY_B, 0);
    Await(heard, 3);
    M()->UnRegisterHandler(heard.Keys());
    M()->UnRegisterHandler(heard.Idle());
}

// A source that goes away releases what it held: a push-to-talk key held
// while its keyboard is unplugged must not stay down.
TEST_F(InputMonitorTest, AVanishedSourceReleasesItsHeldKeys) {
    Heard heard;
    M()->RegisterHandler(heard.Keys());
    Key(KEY_LEFTSHIFT, 1);
    EXPECT_EQ(std::set<int>{257}, Await(heard, 0));
    Key(KEY_A, 1);
    EXPECT_EQ((std::set<int>{0, 257}), Await(heard, 1));
    // B is pressed and released before the source ends, which gives sets 2 and 3. Its key-up is
    // already known, so the end of the source must not produce another one.
    Key(KEY_B, 1);
    Key(KEY_B, 0);
    Await(heard, 3);
    // With its only write end closed, the pipe reports end of file to the reader, which stands for
    // an unplugged device.
    close(fds[1]);  // the source ends
    fds[1] = -1;
    EXPECT_TRUE(WaitUntil([&] { return heard.SetCount() >= 6; }));
    // The order in which A and shift are released is left open; only the last of the two sets has
    // to be empty.
    EXPECT_EQ(std::set<int>{}, Await(heard, 5));
    EXPECT_EQ(6u, heard.SetCount());  // one key-up each for A and shift, none for B
    M()->UnRegisterHandler(heard.Keys());
}

// Events lost (SYN_DROPPED): what follows up to the next report is ignored and
// the keys are resynchronised; a source without key state releases them.
TEST_F(InputMonitorTest, LostEventsResynchroniseTheHeldKeys) {
    Heard heard;
    M()->RegisterHandler(heard.Keys());
    Key(KEY_A, 1);
    EXPECT_EQ(std::set<int>{0}, Await(heard, 0));
    // All four records go out in one write: the loss marker, a press of B and a release of A that
    // must both be skipped, and the report that ends the skipped stretch.
    input_event records[4] = {};
    records[0].type = EV_SYN;
    records[0].code = SYN_DROPPED;
    records[1].type = EV_KEY;
    records[1].code = KEY_B;
    records[1].value = 1;
    records[2].type = EV_KEY;
    records[2].code = KEY_A;
    records[2].value = 0;
    records[3].type = EV_SYN;
    records[3].code = SYN_REPORT;
    ASSERT_EQ(ssize_t(sizeof records), write(fds[1], records, sizeof records));
    EXPECT_EQ(std::set<int>{}, Await(heard, 1));  // the resync's key-up of A
    Key(KEY_C, 1);
    EXPECT_EQ(std::set<int>{0x08}, Await(heard, 2));  // B never counted
    Key(KEY_C, 0);
    EXPECT_EQ(std::set<int>{}, Await(heard, 3));
    // A down, the release by the resync, C down and C up. A notification for either skipped record
    // would make it more than four.
    EXPECT_EQ(4u, heard.SetCount());
    M()->UnRegisterHandler(heard.Keys());
}

TEST_F(InputMonitorTest, StoppedWorkersAreJoined) {
    // Counts the process's threads: the kernel keeps one entry per live thread in this directory,
    // and the names starting with a dot are "." and "..".
    auto threads = [] {
        int n = 0;
        if (DIR *d = opendir("/proc/self/task")) {
            while (struct dirent *e = readdir(d)) n += e->d_name[0] != '.';
            closedir(d);
        }
        return n;
    };
    Heard heard;
    // One cycle first: runtimes may start helper threads of their own.
    M()->RegisterHandler(heard.Idle());
    M()->UnRegisterHandler(heard.Idle());
    int before = threads();
    // The idle callback is the only one registered, so each round starts a worker and stops it
    // again. A worker still alive after UnRegisterHandler would raise the count.
    for (int i = 0; i < 20; ++i) {
        M()->RegisterHandler(heard.Idle());
        M()->UnRegisterHandler(heard.Idle());
    }
    EXPECT_EQ(before, threads());
}

TEST_F(InputMonitorTest, UnregisterWaitsForTheDispatchInFlight) {
    // Each callback's record is freed as soon as UnRegisterHandler returns;
    // a late call would touch freed memory.
    struct Owned {
        // Holds its marker value until the owner has unregistered, so a callback that reads
        // anything else ran too late.
        std::atomic<int> alive{0x5a5a};
        std::atomic<int> calls{0};
        static void OnKeys(const InputDeviceStateChangedEvent &, void *user) {
            Owned *self = static_cast<Owned *>(user);
            // Stretches the callback so that UnRegisterHandler often arrives while it is still
            // running.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            EXPECT_EQ(0x5a5a, self->alive.load());
            ++self->calls;
        }
    };
    Heard anchor;
    M()->RegisterHandler(anchor.Keys());  // keeps the worker running throughout
    std::atomic<bool> stop{false};
    // Supplies a steady stream of key changes, so a dispatch is likely to be under way at any
    // moment.
    std::thread typist([&] {
        for (int i = 0; !stop; ++i) {
            Key(KEY_D, i % 2);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    // A plain int is enough: only the thread below writes it, and it is read after that thread has
    // been joined.
    int total = 0;
    std::thread other([&] {
        for (int round = 0; round < 100; ++round) {
            Owned *owned = new Owned;
            InputDeviceCallBack callback = {&Owned::OnKeys, owned};
            M()->RegisterHandler(callback);
            // Varies from 500 to 722 microseconds over seven rounds, so unregistering meets the
            // dispatch at different points.
            std::this_thread::sleep_for(std::chrono::microseconds(500 + 37 * (round % 7)));
            M()->UnRegisterHandler(callback);
            total += owned->calls;
            owned->alive = 0;
            // Leaves the cleared record in memory for a moment, so a late callback fails its check
            // on a value of 0 before the memory is gone.
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            delete owned;
        }
    });
    other.join();
    stop = true;
    // The typist writes to the pipe, so it must have ended before TearDown closes it.
    typist.join();
    M()->UnRegisterHandler(anchor.Keys());
    // Without a single completed call the rounds would have proved nothing about waiting.
    EXPECT_GT(total, 0);
}

TEST_F(InputMonitorTest, NothingReadableRunsTheIdleTimerAndSaysSoOnce) {
    // Replaces the fixture's source before the worker starts. No pipe is named this time, so the
    // folder is the only place to look for devices.
    InputSourceForTesting source;
    source.deviceFolder = folder.c_str();
    source.clock = &FakeClock;
    source.tickMilliseconds = 20;
    InputDeviceMonitorImpl::SetSourceForTesting(source);
    // Not a device: it is never read.
    {
        int f = open((folder + "/event0").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(f, 0);
        ASSERT_EQ(5, write(f, "12345", 5));
        close(f);
    }
    // LogInfo is switched on for the message counted below, and the old mask is kept so that it
    // can be put back.
    uint32_t mask = GetLogMask();
    SetLogMask(mask | LogInfo);
    LogCapture log;
    Heard heard;
    M()->SetIdleTimeout(1);
    M()->RegisterHandler(heard.Idle());
    g_now += 2000000;
    ASSERT_TRUE(WaitUntil([&] { return !heard.Idles().empty(); }));
    // Allows several more ticks, in which a repeated message or a second idle event would show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    M()->UnRegisterHandler(heard.Idle());
    SetLogMask(mask);
    EXPECT_EQ(1u, log.CountContaining("No readable input device"));
    EXPECT_EQ(std::vector<bool>{true}, heard.Idles());
    // rmdir in TearDown removes only an empty folder.
    unlink((folder + "/event0").c_str());
}

// Needs no fixture, since the translation is a function of the code alone. Modifiers take 257 to
// 264 and mouse buttons 265 to 269. A code without a counterpart gives -1, as caps lock does,
// which matches its press causing no notification in the pressed-set test.
TEST(InputKeyCodes, EvdevCodesMapToTheKeyNumbering) {
    struct Case {
        int evdev, code;
    } cases[] = {
        {KEY_A, 0x00},       {KEY_S, 0x01},        {KEY_Q, 0x0C},         {KEY_1, 0x12},        {KEY_ENTER, 0x24},
        {KEY_TAB, 0x30},     {KEY_SPACE, 0x31},    {KEY_ESC, 0x35},       {KEY_F1, 0x7A},       {KEY_LEFT, 0x7B},
        {KEY_UP, 0x7E},      {KEY_LEFTSHIFT, 257}, {KEY_RIGHTSHIFT, 258}, {KEY_LEFTALT, 259},   {KEY_RIGHTALT, 260},
        {KEY_LEFTCTRL, 261}, {KEY_RIGHTCTRL, 262}, {KEY_LEFTMETA, 263},   {KEY_RIGHTMETA, 264}, {BTN_LEFT, 265},
        {BTN_RIGHT, 266},    {BTN_MIDDLE, 267},    {BTN_SIDE, 268},       {BTN_EXTRA, 269},     {KEY_CAPSLOCK, -1},
        {KEY_FN, -1},        {KEY_PROG1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.evdev);
        EXPECT_EQ(c.code, TranslateEvdevKeyCode(c.evdev));
    }
}
