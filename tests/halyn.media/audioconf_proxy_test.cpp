// ctest-labels: tsan
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "audioconf_test_support.h"
#include "halyn.media/AudioConfManager.h"
#include "halyn.media/AudioConfManagerProxy.h"
#include "halyn.system/Janitor.h"
#include "halyn.system/MessageRouter.h"
#include "halyn.system/Thread.h"
#include "support/Apartments.h"
#include "support/LogCapture.h"

using namespace HalynMedia;
using HalynSystem::ApartmentId;
using HalynSystem::AsyncCallbackPtr;
using HalynSystem::AsyncResultPtr;
using HalynSystem::MessageRouter;
using HalynSystem::SharedStaObjectPtr;
using HalynSystem::SmartPtr;
using HalynSystem::Thread;
using HalynSystem::ThreadId;
using HalynTest::CountedFactory;
using HalynTest::LiveFactories;
using HalynTest::Mic;
using HalynTest::NameOf;
using HalynTest::RunOn;
using HalynTest::Speaker;
using HalynTest::WaitUntil;

namespace {

// Counts callbacks and notes the thread each ran on and the result it got.
class Callbacks : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(Callbacks, HalynSystem::SharedStaObject)

    static SmartPtr<Callbacks> Create() { return SmartPtr<Callbacks>::FromNew(new Callbacks()); }
    AsyncCallbackPtr Callback() {
        return HalynSystem::AsyncCallbackAdapter<Callbacks>::Create(this, &Callbacks::OnDone);
    }
    void OnDone(const AsyncResultPtr &result) {
        threads.push_back(Thread::GetCurrentThreadId());
        last = result;
        ++done;
    }

    std::atomic<int> done{0};
    std::vector<ThreadId> threads;  // touched on the proxy's apartment only
    AsyncResultPtr last;
};

// Records the manager's render-volume events on its own apartment.
class VolumeLog : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(VolumeLog, HalynSystem::SharedStaObject)

    static SmartPtr<VolumeLog> Create() { return SmartPtr<VolumeLog>::FromNew(new VolumeLog()); }
    void OnVolume(const AudioConfManager::VolumeEvent::args_t &a) { volumes.push_back(a.GetArgs()); }
    std::vector<uint32_t> volumes;
};

// The manager behind a proxy, looked up on the calling (manager's) apartment.
AudioConfManagerPtr ManagerOf(const HalynSystem::MessageHandlerId &id) {
    return AudioConfManagerPtr(MessageRouter::Get()->GetCurrentApartment()->GetHandler(id));
}

std::string ProxyCache(const AudioConfManagerProxy &p) {
    return "rv=" + std::to_string(p.GetRenderVolume()) + " rm=" + std::to_string(p.GetRenderMuted()) +
           " render=" + NameOf(p.GetRenderDeviceId()) + " cv=" + std::to_string(p.GetCaptureVolume()) +
           " cm=" + std::to_string(p.GetCaptureMuted()) + " capture=" + NameOf(p.GetCaptureDeviceId());
}

std::string ManagerState(const AudioConfManager &m) {
    return "rv=" + std::to_string(m.GetRenderVolume()) + " rm=" + std::to_string(m.GetRenderMuted()) +
           " render=" + NameOf(m.GetRenderDeviceId()) + " cv=" + std::to_string(m.GetCaptureVolume()) +
           " cm=" + std::to_string(m.GetCaptureMuted()) + " capture=" + NameOf(m.GetCaptureDeviceId()) +
           " ragc=" + std::to_string(m.GetRenderAutomaticGainControlEnabled());
}

class AudioConfManagerProxyTest : public HalynTest::ApartmentsFixture {
protected:
    void SetUp() override {
        client = StartApartment("Client");
        audio = StartApartment("Halyn Audio");
        RunOn(client, [&] {
            clientThread = Thread::GetCurrentThreadId();
            factory = CountedFactory::Create();
            proxy = AudioConfManagerProxy::Create(audio);
            callbacks = Callbacks::Create();
        });
    }
    // Everything made on the client goes on the client.
    // Releases what the client made, then waits for the manager to go: a
    // quit overtakes the release message, which would leave it behind.
    void Release() {
        if (!MessageRouter::IsActive()) return;  // shut down by the test itself
        HalynSystem::MessageHandlerId service;
        RunOn(client, [&] {
            service = proxy->GetServiceId();
            proxy = nullptr;
            callbacks->last = nullptr;  // the result holds the callback, which holds it
            callbacks = nullptr;
            factory = nullptr;
        });
        if (audioEnded) return;
        EXPECT_TRUE(WaitUntil([&] {
            bool gone = false;
            RunOn(audio, [&] { gone = ManagerOf(service).IsNull(); });
            return gone;
        }));
    }
    void TearDown() override {
        Release();
        ApartmentsFixture::TearDown();
    }

    ApartmentId client, audio;
    bool audioEnded = false;
    ThreadId clientThread;
    DeviceFactoryPtr factory;
    AudioConfManagerProxyPtr proxy;
    SmartPtr<Callbacks> callbacks;
};

TEST_F(AudioConfManagerProxyTest, EveryBeginReachesTheManagerAndUpdatesTheCache) {
    RunOn(client, [&] {
        EXPECT_STREQ("AudioConfManagerProxy", proxy->GetNameOfClass());
        EXPECT_TRUE(proxy->IsTypeOf("SharedStaObject"));
        EXPECT_TRUE(proxy->GetServiceId().IsValid());
        EXPECT_EQ("rv=50 rm=0 render=- cv=50 cm=0 capture=-", ProxyCache(*proxy));
    });
    HalynSystem::MessageHandlerId service;
    RunOn(client, [&] { service = proxy->GetServiceId(); });

    typedef AudioConfManagerProxy P;
    struct Case {
        const char *name;
        std::function<AsyncResultPtr(P &, const AsyncCallbackPtr &)> begin;
        std::function<std::string(P &, const AsyncResultPtr &)> end;  // error, and a returned value
        std::string end_text;
        std::string cache;    // after completion
        std::string manager;  // after completion
    } cases[] = {
        {"render volume",
         [](P &p, const AsyncCallbackPtr &cb) { return p.BeginSetRenderDeviceVolume(80, cb, nullptr); },
         [](P &p, const AsyncResultPtr &r) { return std::to_string(p.EndSetRenderDeviceVolume(r).GetError()); }, "0",
         "rv=80 rm=0 render=- cv=50 cm=0 capture=-", "rv=80 rm=0 render=- cv=50 cm=0 capture=- ragc=1"},
        {"render muted",
         [](P &p, const AsyncCallbackPtr &cb) { return p.BeginSetRenderDeviceMuted(true, cb, nullptr); },
         [](P &p, const AsyncResultPtr &r) { return std::to_string(p.EndSetRenderDeviceMuted(r).GetError()); }, "0",
         "rv=80 rm=1 render=- cv=50 cm=0 capture=-", "rv=80 rm=1 render=- cv=50 cm=0 capture=- ragc=1"},
        {"render AGC",
         [](P &p, const AsyncCallbackPtr &cb) {
             return p.BeginSetRenderAutomaticGainControlEnabled(false, cb, nullptr);
         },
         [](P &p, const AsyncResultPtr &r) {
             return std::to_string(p.EndSetRenderAutomaticGainControlEnabled(r).GetError());
         },
         "0", "rv=80 rm=1 render=- cv=50 cm=0 capture=-", "rv=80 rm=1 render=- cv=50 cm=0 capture=- ragc=0"},
        {"render device",
         [this](P &p, const AsyncCallbackPtr &cb) {
             return p.BeginSetRenderDevice(Speaker("spk", factory), cb, nullptr);
         },
         [](P &p, const AsyncResultPtr &r) {
             HalynSystem::MethodResult<RenderDeviceId> e = p.EndSetRenderDevice(r);
             return std::to_string(e.GetError()) + " " + NameOf(e.GetValue());
         },
         "0 spk", "rv=80 rm=1 render=spk cv=50 cm=0 capture=-", "rv=80 rm=1 render=spk cv=50 cm=0 capture=- ragc=0"},
        {"capture volume",
         [](P &p, const AsyncCallbackPtr &cb) { return p.BeginSetCaptureDeviceVolume(25, cb, nullptr); },
         [](P &p, const AsyncResultPtr &r) { return std::to_string(p.EndSetCaptureDeviceVolume(r).GetError()); }, "0",
         "rv=80 rm=1 render=spk cv=25 cm=0 capture=-", "rv=80 rm=1 render=spk cv=25 cm=0 capture=- ragc=0"},
        {"capture muted",
         [](P &p, const AsyncCallbackPtr &cb) { return p.BeginSetCaptureDeviceMuted(true, cb, nullptr); },
         [](P &p, const AsyncResultPtr &r) { return std::to_string(p.EndSetCaptureDeviceMuted(r).GetError()); }, "0",
         "rv=80 rm=1 render=spk cv=25 cm=1 capture=-", "rv=80 rm=1 render=spk cv=25 cm=1 capture=- ragc=0"},
        {"capture device",
         [this](P &p, const AsyncCallbackPtr &cb) { return p.BeginSetCaptureDevice(Mic("mic", factory), cb, nullptr); },
         [](P &p, const AsyncResultPtr &r) {
             HalynSystem::MethodResult<CaptureDeviceId> e = p.EndSetCaptureDevice(r);
             return std::to_string(e.GetError()) + " " + NameOf(e.GetValue());
         },
         "0 mic", "rv=80 rm=1 render=spk cv=25 cm=1 capture=mic",
         "rv=80 rm=1 render=spk cv=25 cm=1 capture=mic ragc=0"},
        {"both devices",
         [this](P &p, const AsyncCallbackPtr &cb) {
             return p.BeginSetRenderAndCaptureDevices(Speaker("hp", factory), Mic("usb", factory), cb, nullptr);
         },
         [](P &p, const AsyncResultPtr &r) {
             HalynSystem::MethodResult<RenderAndCaptureDeviceIds> e = p.EndSetRenderAndCaptureDevices(r);
             return std::to_string(e.GetError()) + " " + NameOf(e.GetValue().first) + " " + NameOf(e.GetValue().second);
         },
         "0 hp usb", "rv=80 rm=1 render=hp cv=25 cm=1 capture=usb",
         "rv=80 rm=1 render=hp cv=25 cm=1 capture=usb ragc=0"},
    };
    int expected = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        AsyncResultPtr result;
        std::string before;
        RunOn(client, [&] {
            before = ProxyCache(*proxy);
            result = k.begin(*proxy, callbacks->Callback());
        });
        ++expected;
        ASSERT_TRUE(WaitUntil([&] { return callbacks->done.load() == expected; }));
        RunOn(client, [&] {
            EXPECT_EQ(result.Get(), callbacks->last.Get());
            EXPECT_EQ(clientThread, callbacks->threads.back());
            EXPECT_EQ(k.end_text, k.end(*proxy, result));
            EXPECT_EQ(k.cache, ProxyCache(*proxy));
            callbacks->last = nullptr;
        });
        RunOn(audio, [&] {
            AudioConfManagerPtr m = ManagerOf(service);
            ASSERT_FALSE(m.IsNull());
            EXPECT_EQ(k.manager, ManagerState(*m));
        });
    }
    EXPECT_EQ(expected, callbacks->done.load());  // once each

    // A change made on the manager directly leaves the cache alone.
    RunOn(audio, [&] {
        AudioConfigurationUpdate u;
        u.SetRenderVolume(20);
        u.SetCaptureMuted(false);
        ManagerOf(service)->Update(u);
    });
    RunOn(client, [&] { EXPECT_EQ("rv=80 rm=1 render=hp cv=25 cm=1 capture=usb", ProxyCache(*proxy)); });
}

TEST_F(AudioConfManagerProxyTest, TwoBeginsReachTheManagerInOrder) {
    HalynSystem::MessageHandlerId service;
    RunOn(client, [&] { service = proxy->GetServiceId(); });
    SmartPtr<VolumeLog> log;
    RunOn(audio, [&] {
        log = VolumeLog::Create();
        ManagerOf(service)->_EventRenderVolumeChanged().AddEventListener(&VolumeLog::OnVolume, log.Get());
    });
    RunOn(client, [&] {
        proxy->BeginSetRenderDeviceVolume(10, callbacks->Callback(), nullptr);
        proxy->BeginSetRenderDeviceVolume(20, callbacks->Callback(), nullptr);
        proxy->BeginSetRenderDeviceVolume(30, callbacks->Callback(), nullptr);
    });
    ASSERT_TRUE(WaitUntil([&] { return callbacks->done.load() == 3; }));
    RunOn(client, [&] {
        EXPECT_EQ(30u, proxy->GetRenderVolume());
        callbacks->last = nullptr;
    });
    RunOn(audio, [&] {
        EXPECT_EQ(std::vector<uint32_t>({10, 20, 30}), log->volumes);
        ManagerOf(service)->_EventRenderVolumeChanged().RemoveEventListener(&VolumeLog::OnVolume, log.Get());
        log = nullptr;
    });
}

TEST_F(AudioConfManagerProxyTest, CallsToAGoneApartmentFailWith3002AndKeepTheCaches) {
    RunOn(client, [&] {
        proxy->BeginSetRenderAndCaptureDevices(Speaker("spk", factory), Mic("mic", factory), callbacks->Callback(),
                                               nullptr);
        proxy->BeginSetCaptureDeviceVolume(40, callbacks->Callback(), nullptr);
    });
    ASSERT_TRUE(WaitUntil([&] { return callbacks->done.load() == 2; }));
    const std::string cache = "rv=50 rm=0 render=spk cv=40 cm=0 capture=mic";
    MessageRouter::Get()->TerminateApartment(audio, HalynSystem::TimeSpan::FromSeconds(10));
    audioEnded = true;

    // The manager is still registered, so the calls are queued to its ended
    // apartment and fail from there; the callback still runs here, once.
    struct Case {
        const char *name;
        std::function<AsyncResultPtr(AudioConfManagerProxy &, const AsyncCallbackPtr &)> begin;
        std::function<std::string(AudioConfManagerProxy &, const AsyncResultPtr &)> end;
    } cases[] = {
        {"capture device",
         [this](AudioConfManagerProxy &p, const AsyncCallbackPtr &cb) {
             return p.BeginSetCaptureDevice(Mic("usb", factory), cb, nullptr);
         },
         [](AudioConfManagerProxy &p, const AsyncResultPtr &r) {
             HalynSystem::MethodResult<CaptureDeviceId> e = p.EndSetCaptureDevice(r);
             return std::to_string(e.GetError()) + " " + NameOf(e.GetValue());
         }},
        {"both devices",
         [this](AudioConfManagerProxy &p, const AsyncCallbackPtr &cb) {
             return p.BeginSetRenderAndCaptureDevices(Speaker("hp", factory), Mic("usb", factory), cb, nullptr);
         },
         [](AudioConfManagerProxy &p, const AsyncResultPtr &r) {
             HalynSystem::MethodResult<RenderAndCaptureDeviceIds> e = p.EndSetRenderAndCaptureDevices(r);
             return std::to_string(e.GetError()) + " " + NameOf(e.GetValue().first) + " " + NameOf(e.GetValue().second);
         }},
        {"render volume",
         [](AudioConfManagerProxy &p, const AsyncCallbackPtr &cb) {
             return p.BeginSetRenderDeviceVolume(90, cb, nullptr);
         },
         [](AudioConfManagerProxy &p, const AsyncResultPtr &r) {
             return std::to_string(p.EndSetRenderDeviceVolume(r).GetError());
         }},
    };
    const char *ends[] = {"3002 -", "3002 - -", "3002"};
    int expected = 2;
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case &k = cases[i];
        SCOPED_TRACE(k.name);
        AsyncResultPtr r;
        RunOn(client, [&] { r = k.begin(*proxy, callbacks->Callback()); });
        ++expected;
        ASSERT_TRUE(WaitUntil([&] { return callbacks->done.load() == expected; }));
        RunOn(client, [&] {
            EXPECT_EQ(clientThread, callbacks->threads.back());
            EXPECT_EQ(ends[i], k.end(*proxy, r));
            EXPECT_EQ(cache, ProxyCache(*proxy));
            r = nullptr;
            callbacks->last = nullptr;
        });
    }

    // With no apartment to route to at all, the call fails inside Begin.
    HalynTest::LogCapture log;
    RunOn(client, [&] {
        AudioConfManagerProxyPtr nowhere = AudioConfManagerProxy::Create(ApartmentId(0xFFFFFF1u));
        for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
            SCOPED_TRACE(cases[i].name);
            int before = callbacks->done.load();
            AsyncResultPtr r = cases[i].begin(*nowhere, callbacks->Callback());
            EXPECT_EQ(before + 1, callbacks->done.load());  // before Begin returned
            EXPECT_EQ(ends[i], cases[i].end(*nowhere, r));
        }
        EXPECT_EQ("rv=50 rm=0 render=- cv=50 cm=0 capture=-", ProxyCache(*nowhere));

        // An End handed no result, or another row's, is refused, not misread.
        AsyncResultPtr volume = nowhere->BeginSetRenderDeviceVolume(1, callbacks->Callback(), nullptr);
        EXPECT_EQ(HalynSystem::kErrorInvalidArgument, nowhere->EndSetRenderDevice(volume).GetError());
        EXPECT_EQ(HalynSystem::kErrorInvalidArgument, nowhere->EndSetRenderAndCaptureDevices(volume).GetError());
        EXPECT_EQ(HalynSystem::kErrorInvalidArgument, nowhere->EndSetCaptureDeviceMuted(AsyncResultPtr()).GetError());
        callbacks->last = nullptr;
    });
}

TEST_F(AudioConfManagerProxyTest, DestroyingTheProxyReleasesTheManagerOnce) {
    HalynTest::LogCapture log;
    // Managers whose apartment ended before their release keep their ids.
    const int earlier = LiveFactories().load() - 1;
    HalynSystem::MessageHandlerId service;
    RunOn(client, [&] {
        service = proxy->GetServiceId();
        proxy->BeginSetRenderAndCaptureDevices(Speaker("spk", factory), Mic("mic", factory), callbacks->Callback(),
                                               nullptr);
    });
    ASSERT_TRUE(WaitUntil([&] { return callbacks->done.load() == 1; }));
    RunOn(audio, [&] {
        AudioConfManagerPtr m = ManagerOf(service);
        EXPECT_EQ(2u, m->GetRefCount());  // the proxy's and ours
    });
    Release();  // waits for the release message to reach the manager
    ShutDown();
    HalynSystem::Janitor::Cleanup();
    EXPECT_EQ(earlier, LiveFactories().load());
    for (const std::string &line : log.Lines()) EXPECT_EQ(std::string::npos, line.find("Assertion")) << line;
}

}  // namespace
