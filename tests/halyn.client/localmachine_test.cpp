// ctest-labels: tsan
// The local machine on a client apartment with the real audio apartment and
// the virtual device back end: levels, VAD settings, key bindings, power
// monitoring, device policies and hot plug, and the local tests with their
// replacements, stops and recordings.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "Audio/Sources/HNA/Library/VirtualBackend.h"
#include "halyn.client/HandledObjectBroker.h"
#include "halyn.client/LocalMachine.h"
#include "halyn.client/RealtimeApartmentPool.h"
#include "halyn.media.hna/HnaDevices.h"
#include "halyn.system/Janitor.h"
#include "halyn.system/Thread.h"
#include "support/Apartments.h"
#include "support/Delegates.h"
#include "support/LogCapture.h"
#include "support/PeerProcess.h"
#include "support/Wait.h"

using namespace HalynClient;
using HalynMedia::CaptureDeviceId;
using HalynMedia::CircularMediaBufferPtr;
using HalynMedia::DeviceId;
using HalynMedia::RenderDeviceId;
using HalynSystem::AsyncResultPtr;
using HalynSystem::SmartPtr;

namespace {

// A power monitor that only counts, on a thread that waits to be told.
class CountingPowerMonitor : public HalynSystem::IPowerMonitor {
public:
    SmartPtr<HalynSystem::Thread> Start() override {
        ++starts;
        stop = false;
        return HalynSystem::Thread::Create(&Run, nullptr, "Halyn Power Test", 0, -1);
    }
    void Stop(const SmartPtr<HalynSystem::Thread> &thread) override {
        ++stops;
        stop = true;
        thread->Join(HalynSystem::TimeSpan::FromSeconds(10));
    }
    static void Run(HalynSystem::Object *) {
        while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::atomic<int> starts{0}, stops{0};
    static inline std::atomic<bool> stop{false};
};

// What the facade raises, in order.
struct Heard : HalynSystem::SharedStaObject {
    std::vector<std::string> order;
    std::atomic<int> renderStopped{0}, captured{0}, rendered{0}, pollingTerminated{0}, added{0}, removed{0};
    std::vector<std::string> bindings;
    RenderDeviceId lastRender;
    CaptureDeviceId lastCapture;
    void OnRenderStopped(const LocalMachine::BoolEvent::args_t &a) {
        EXPECT_FALSE(a.GetArgs());
        ++renderStopped;
    }
    void OnCaptured(const LocalMachine::AudioEvent::args_t &) { ++captured; }
    void OnRendered(const LocalMachine::AudioEvent::args_t &) { ++rendered; }
    void OnRenderHotPlug(const LocalMachine::RenderHotPlugEvent::args_t &a) {
        lastRender = a.GetArgs();
        order.push_back("render");
    }
    void OnCaptureHotPlug(const LocalMachine::CaptureHotPlugEvent::args_t &a) {
        lastCapture = a.GetArgs();
        order.push_back("capture");
    }
    void OnPolling(const LocalMachine::BoolEvent::args_t &a) {
        EXPECT_TRUE(a.GetArgs());
        ++pollingTerminated;
    }
    void OnAdded(const LocalMachine::DeviceEvent::args_t &a) {
        EXPECT_EQ(0, a.GetArgs());
        ++added;
    }
    void OnRemoved(const LocalMachine::DeviceEvent::args_t &a) {
        EXPECT_EQ(0, a.GetArgs());
        ++removed;
    }
    void OnBinding(const LocalMachine::BindingEvent::args_t &a) {
        bindings.push_back(std::string(a.GetArgs()->GetName().c_str()));
    }
    void Bind(LocalMachine &m, bool bind) {
        if (bind) {
            m._EventRenderStopped().AddEventListener(&Heard::OnRenderStopped, this);
            m._EventAudioCaptured().AddEventListener(&Heard::OnCaptured, this);
            m._EventAudioRendered().AddEventListener(&Heard::OnRendered, this);
            m._EventRenderDeviceHotPlugChanged().AddEventListener(&Heard::OnRenderHotPlug, this);
            m._EventCaptureDeviceHotPlugChanged().AddEventListener(&Heard::OnCaptureHotPlug, this);
            m._EventDevicePollingTerminated().AddEventListener(&Heard::OnPolling, this);
            m._EventDeviceAdded().AddEventListener(&Heard::OnAdded, this);
            m._EventDeviceRemoved().AddEventListener(&Heard::OnRemoved, this);
            m._EventBindingFired().AddEventListener(&Heard::OnBinding, this);
        } else {
            m._EventRenderStopped().RemoveEventListener(&Heard::OnRenderStopped, this);
            m._EventAudioCaptured().RemoveEventListener(&Heard::OnCaptured, this);
            m._EventAudioRendered().RemoveEventListener(&Heard::OnRendered, this);
            m._EventRenderDeviceHotPlugChanged().RemoveEventListener(&Heard::OnRenderHotPlug, this);
            m._EventCaptureDeviceHotPlugChanged().RemoveEventListener(&Heard::OnCaptureHotPlug, this);
            m._EventDevicePollingTerminated().RemoveEventListener(&Heard::OnPolling, this);
            m._EventDeviceAdded().RemoveEventListener(&Heard::OnAdded, this);
            m._EventDeviceRemoved().RemoveEventListener(&Heard::OnRemoved, this);
            m._EventBindingFired().RemoveEventListener(&Heard::OnBinding, this);
        }
    }
};

// The outcome of one Begin: -1 until its callback ran.
struct Outcome {
    std::atomic<int> error{-1};
    CircularMediaBufferPtr buffer;
};

class LocalMachineTest : public HalynTest::ApartmentsFixture {
protected:
    static void SetUpTestSuite() {
        s_dir = HalynTest::TempPath("localmachine");
        HalynTest::RunCommand({"mkdir", "-p", s_dir});
        s_haveSox = HalynTest::HaveProgram("sox");
        if (!s_haveSox) return;
        struct Wav {
            const char *name, *rate, *bits, *channels, *seconds;
        } wavs[] = {{"tone32k.wav", "32000", "16", "1", "0.4"}, {"long32k.wav", "32000", "16", "1", "30"},
                    {"tone16k.wav", "16000", "16", "1", "0.4"}, {"tone8k.wav", "8000", "16", "1", "0.4"},
                    {"tone44k.wav", "44100", "16", "1", "0.4"}, {"stereo.wav", "32000", "16", "2", "0.4"},
                    {"eight.wav", "32000", "8", "1", "0.4"}};
        for (const Wav &w : wavs)
            HalynTest::RunCommand({"sox", "-n", "-r", w.rate, "-b", w.bits, "-c", w.channels, s_dir + "/" + w.name,
                                   "synth", w.seconds, "sine", "440", "vol", "0.5"});
        HalynTest::RunCommand(
            {"sox", "-n", "-r", "32000", "-b", "16", "-c", "1", s_dir + "/empty.wav", "trim", "0", "0"});
        HalynTest::RunCommand({"sh", "-c", "echo plain text > '" + s_dir + "/text.wav'"});
    }
    void SetUp() override {
        HalynSystem::MessageRouter::SetPowerMonitor(&m_power);
        m_backend = new Hna::VirtualBackend();
        Hna::SetBackend(std::unique_ptr<Hna::Backend>(m_backend));
        AddDevice(Hna::kDirectionRender, 20, "Speaker", "spk-uid");
        AddDevice(Hna::kDirectionRender, 21, "Headphones", "hp-uid");
        AddDevice(Hna::kDirectionCapture, 10, "Mic", "mic-uid");
        AddDevice(Hna::kDirectionCapture, 11, "Headset", "hs-uid");
        m_backend->SetDefaultDevice(Hna::kDirectionRender, 20);
        m_backend->SetDefaultDevice(Hna::kDirectionCapture, 10);
        m_client = StartApartment("Client");
        On([&] {
            m_machine = LocalMachine::Create();
            m_heard->Bind(*m_machine, true);
        });
        m_audio = RealtimeApartmentPool::GetInstance()->GetApartmentId();
    }
    void TearDown() override {
        m_backend->StopPaced();
        On([&] {
            if (m_machine) m_heard->Bind(*m_machine, false);
            m_machine = nullptr;
        });
        HalynMediaHna::Shutdown();
        ShutDown();
        HalynSystem::Janitor::Cleanup();
        Hna::SetBackend(nullptr);
        HalynSystem::MessageRouter::SetPowerMonitor(nullptr);
    }
    void AddDevice(Hna::Direction d, uint32_t id, const char *name, const char *uid) {
        Hna::VirtualBackend::Device dev;
        dev.id = id;
        dev.name = name;
        dev.uid = uid;
        m_backend->AddDevice(d, dev);
    }
    void On(const std::function<void()> &f) { HalynTest::RunOn(m_client, f); }
    void Settle() {
        On([] {});
        On([] {});
    }
    HalynSystem::AsyncCallbackPtr Into(Outcome &o) {
        return HalynTest::FunctionCallback::Create([&o](const AsyncResultPtr &r) { o.error = int(r->End()); });
    }
    bool Done(Outcome &o, int ms = 5000) {
        return HalynTest::WaitUntil([&] { return o.error >= 0; }, ms);
    }
    std::string Wav(const char *name) const { return s_dir + "/" + name; }
    LocalVoiceProcessor *Processor(const LocalVoiceProcessorProxyPtr &proxy) {
        LocalVoiceProcessor *found = nullptr;
        HalynTest::RunOn(m_audio, [&] {
            auto h = HalynSystem::MessageRouter::Get()->GetCurrentApartment()->GetHandler(proxy->GetServiceId());
            found = dynamic_cast<LocalVoiceProcessor *>(h.Get());
        });
        return found;
    }
    size_t RenderTests() {
        size_t n = 0;
        On([&] { n = m_machine->GetRenderTestProxies().size(); });
        return n;
    }
    size_t CaptureTests() {
        size_t n = 0;
        On([&] { n = m_machine->GetCaptureTestProxies().size(); });
        return n;
    }
    void RenderStart(const char *file, bool loop, Outcome &o, uint32_t *refused = nullptr) {
        On([&] {
            auto r =
                m_machine->BeginRenderAudioStart(HalynSystem::FilePath(Wav(file).c_str()), loop, "", Into(o), nullptr);
            if (refused) *refused = r.GetError();
        });
    }

    static inline std::string s_dir;
    static inline bool s_haveSox = false;
    CountingPowerMonitor m_power;
    Hna::VirtualBackend *m_backend = nullptr;
    HalynSystem::ApartmentId m_client, m_audio;
    LocalMachinePtr m_machine;
    SmartPtr<Heard> m_heard = SmartPtr<Heard>::FromNew(new Heard);
};

#define NEED_SOX() \
    if (!s_haveSox) GTEST_SKIP() << "sox not installed"

}  // namespace

// ---- the facade ------------------------------------------------------------------

TEST_F(LocalMachineTest, CreationRegistersAndWatchesPower) {
    EXPECT_EQ(1, m_power.starts.load());
    On([&] {
        EXPECT_TRUE(m_machine->GetIsRegistered());
        EXPECT_FALSE(m_machine->GetObjectHandle().IsEmpty());
        EXPECT_TRUE(m_machine->IsTypeOf("HandledObject"));
        EXPECT_STREQ("LocalMachine", m_machine->GetNameOfClass());
        const HalynMedia::VadConfiguration &v = m_machine->GetVadConfiguration();
        EXPECT_EQ(100u, v.GetVadHangoverFrames());
        EXPECT_EQ(43u, v.GetVadSensitivity());
        EXPECT_EQ(576u, v.GetVadNoiseFloor());
        EXPECT_EQ(0u, v.GetVadAuto());
        EXPECT_EQ(DeviceSelectionPolicyDefaultSystemDevice, m_machine->GetCurrentRenderDevicePolicy().GetType());
        EXPECT_EQ(DeviceSelectionPolicyDefaultSystemDevice, m_machine->GetCurrentCaptureDevicePolicy().GetType());
        m_heard->Bind(*m_machine, false);
        m_machine = nullptr;
    });
    EXPECT_EQ(1, m_power.stops.load());
}

// At most one connector object; a second, with any handle, is refused and
// made nowhere; after removal a new one may be added.
TEST_F(LocalMachineTest, OneClientAtATime) {
    On([&] {
        EXPECT_TRUE(m_machine->GetClients().empty());
        HalynSystem::MethodResult<ClientPtr> first = m_machine->AddClient(ObjectHandle("c1"));
        ASSERT_EQ(0u, first.GetError());
        ClientPtr client = first.GetValue();
        ASSERT_FALSE(client.IsNull());
        EXPECT_EQ("c1", client->GetObjectHandle().GetValue());
        EXPECT_TRUE(client->GetIsRegistered());
        EXPECT_EQ(ClientInitializationStateUninitialized, client->GetState());
        size_t objects = HandledObjectBroker::GetInstance()->GetCount();
        const char *handles[] = {"c1", "c2", ""};
        for (const char *h : handles) {
            SCOPED_TRACE(h);
            HalynSystem::MethodResult<ClientPtr> second = m_machine->AddClient(ObjectHandle(h));
            EXPECT_EQ(3019u, second.GetError());
            EXPECT_TRUE(second.GetValue().IsNull());
        }
        EXPECT_EQ(objects, HandledObjectBroker::GetInstance()->GetCount());
        ASSERT_EQ(1u, m_machine->GetClients().size());
        EXPECT_EQ(client, *m_machine->GetClients().begin());

        ClientPtr stranger = Client::Create(ObjectHandle());
        EXPECT_EQ(3009u, m_machine->RemoveClient(stranger).GetError());
        EXPECT_EQ(1u, m_machine->GetClients().size());
        EXPECT_EQ(0u, m_machine->RemoveClient(client).GetError());
        EXPECT_EQ(3009u, m_machine->RemoveClient(client).GetError());
        EXPECT_TRUE(m_machine->GetClients().empty());
        client = ClientPtr();
        stranger = ClientPtr();

        HalynSystem::MethodResult<ClientPtr> again = m_machine->AddClient(ObjectHandle());
        ASSERT_EQ(0u, again.GetError());
        EXPECT_FALSE(again.GetValue()->GetObjectHandle().IsEmpty());  // minted
        EXPECT_EQ(0u, m_machine->RemoveClient(again.GetValue()).GetError());
    });
}

// Levels reach the audio manager and complete with its answer.
TEST_F(LocalMachineTest, LevelsAndTheirFailure) {
    Outcome volume, mute, capture, render;
    On([&] {
        m_machine->BeginSetRenderDeviceVolume(70, Into(volume), nullptr);
        m_machine->BeginSetCaptureDeviceMuted(true, Into(mute), nullptr);
        m_machine->BeginSetCaptureDeviceVolume(30, Into(capture), nullptr);
        m_machine->BeginSetRenderDeviceMuted(true, Into(render), nullptr);
        EXPECT_EQ(-1, volume.error.load());
    });
    ASSERT_TRUE(Done(volume) && Done(mute) && Done(capture) && Done(render));
    EXPECT_EQ(0, volume.error + mute.error + capture.error + render.error);
    On([&] { EXPECT_EQ(30u, m_machine->GetCaptureVolume()); });

    On([&] { EXPECT_EQ(70u, m_machine->GetRenderVolume()); });
}

// VAD settings are stored at once and completed after the current message.
TEST_F(LocalMachineTest, VadPropertiesCompleteDeferred) {
    Outcome o;
    On([&] {
        m_machine->BeginSetVadProperties(7, 8, 9, 1, Into(o), nullptr);
        EXPECT_EQ(-1, o.error.load());
        const HalynMedia::VadConfiguration &v = m_machine->GetVadConfiguration();
        EXPECT_EQ(7u, v.GetVadHangoverFrames());
        EXPECT_EQ(8u, v.GetVadSensitivity());
        EXPECT_EQ(9u, v.GetVadNoiseFloor());
        EXPECT_EQ(1u, v.GetVadAuto());
    });
    ASSERT_TRUE(Done(o));
    EXPECT_EQ(0, o.error.load());
}

TEST_F(LocalMachineTest, KeyBindingsAreForwarded) {
    On([&] {
        HalynSystem::Set<int> keys;
        keys.insert(30);
        keys.insert(31);
        m_machine->SetKeyBinding("talk", keys);
        m_machine->GetKeyBindingManager()->DepressedKeysChanged(keys);
    });
    ASSERT_TRUE(HalynTest::WaitUntil([&] {
        bool fired = false;
        On([&] { fired = !m_heard->bindings.empty(); });
        return fired;
    }));
    On([&] {
        EXPECT_EQ("talk", m_heard->bindings[0]);
        m_machine->ClearKeyBinding("talk");
        m_machine->SetIdleTimeout(HalynSystem::TimeSpan());
    });
}

// The account service is reached with the caller's server; a plain http
// server is warned about, and no password reaches the log.
TEST_F(LocalMachineTest, AccountCallsGoToTheWebClient) {
    HalynTest::LogCapture log;
    Outcome o;
    HalynSystem::AsyncResultPtr result;
    On([&] {
        auto r = m_machine->BeginDeactivateAccount(HalynSystem::HttpUrl::Parse("http://127.0.0.1:9/api").GetValue(),
                                                   "user", "<doc/>", Into(o), nullptr);
        if (r.Failed())
            o.error = int(r.GetError());
        else
            result = r.GetValue();
    });
    ASSERT_TRUE(Done(o, 20000));
    EXPECT_NE(0, o.error.load());
    if (result) On([&] { EXPECT_EQ(uint32_t(o.error.load()), m_machine->EndDeactivateAccount(result).GetError()); });
    EXPECT_TRUE(log.Contains("is not https"));

    Outcome created;
    On([&] {
        auto r =
            m_machine->BeginCreateAccount(HalynSystem::HttpUrl::Parse("http://127.0.0.1:9/api").GetValue(),
                                          HalynWeb::Account::Create(), "<doc/>", "s3cret-pw", Into(created), nullptr);
        if (r.Failed()) created.error = int(r.GetError());
    });
    ASSERT_TRUE(Done(created, 20000));
    EXPECT_NE(0, created.error.load());
    EXPECT_FALSE(log.Contains("s3cret-pw"));
}

// ---- policies ----------------------------------------------------------------------

TEST_F(LocalMachineTest, PoliciesListEveryDeviceThenTheThreeKinds) {
    On([&] {
        auto render = m_machine->GetRenderDevicePolicies();
        ASSERT_EQ(5u, render.size());
        EXPECT_EQ("spk-uid", render[0].GetDeviceId().GetId().GetInternalName());
        EXPECT_EQ("hp-uid", render[1].GetDeviceId().GetId().GetInternalName());
        const DeviceSelectionPolicyType kinds[] = {
            DeviceSelectionPolicySpecificDevice, DeviceSelectionPolicySpecificDevice,
            DeviceSelectionPolicyDefaultSystemDevice, DeviceSelectionPolicyDefaultCommunicationDevice,
            DeviceSelectionPolicyNoDevice};
        for (size_t i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(kinds[i], render[i].GetType());
            if (i >= 2) {
                EXPECT_TRUE(render[i].GetDeviceId().IsEmpty());
            }
        }
        EXPECT_EQ(5u, m_machine->GetCaptureDevicePolicies().size());
    });
}

TEST_F(LocalMachineTest, PolicyResolution) {
    m_backend->SetCommunicationDefaultDevice(Hna::kDirectionRender, 21);
    m_backend->SetCommunicationDefaultDevice(Hna::kDirectionCapture, 11);
    auto factory = HalynMediaHna::GetDeviceFactory();
    struct Case {
        DeviceSelectionPolicyType type;
        DeviceId specific;
        const char *render, *capture;
    } cases[] = {
        {DeviceSelectionPolicySpecificDevice, DeviceId("hp-uid", "Headphones"), "hp-uid", ""},
        {DeviceSelectionPolicyDefaultSystemDevice, DeviceId(), "spk-uid", "mic-uid"},
        {DeviceSelectionPolicyDefaultCommunicationDevice, DeviceId(), "hp-uid", "hs-uid"},
        {DeviceSelectionPolicyNoDevice, DeviceId(), "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        Outcome r, k;
        On([&] {
            m_machine->BeginSetRenderDevice(
                RenderDeviceSelectionPolicy(c.type, c.type ? RenderDeviceId() : RenderDeviceId(c.specific, factory)),
                Into(r), nullptr);
            m_machine->BeginSetCaptureDevice(CaptureDeviceSelectionPolicy(c.type, CaptureDeviceId()), Into(k), nullptr);
            EXPECT_EQ(c.render, std::string(m_machine->GetSelectedRenderDeviceId().GetId().GetInternalName().c_str()));
        });
        ASSERT_TRUE(Done(r) && Done(k));
        if (c.type != DeviceSelectionPolicySpecificDevice)
            On([&] {
                EXPECT_EQ(c.capture,
                          std::string(m_machine->GetSelectedCaptureDeviceId().GetId().GetInternalName().c_str()));
            });
    }
    // A specific capture device is found again by display name; unlisted it
    // resolves empty and stays; without a display name it becomes no device.
    Outcome a, b;
    On([&] {
        m_machine->BeginSetCaptureDevice(
            CaptureDeviceSelectionPolicy(DeviceSelectionPolicySpecificDevice,
                                         CaptureDeviceId(DeviceId("old-uid", "Headset"), factory)),
            Into(a), nullptr);
        EXPECT_EQ("hs-uid", std::string(m_machine->GetSelectedCaptureDeviceId().GetId().GetInternalName().c_str()));
        m_machine->BeginSetCaptureDevice(
            CaptureDeviceSelectionPolicy(DeviceSelectionPolicySpecificDevice,
                                         CaptureDeviceId(DeviceId("gone", "Gone"), factory)),
            Into(b), nullptr);
        EXPECT_TRUE(m_machine->GetSelectedCaptureDeviceId().IsEmpty());
        EXPECT_TRUE(m_machine->GetEffectiveCaptureDeviceId().IsEmpty());
        EXPECT_EQ(DeviceSelectionPolicySpecificDevice, m_machine->GetCurrentCaptureDevicePolicy().GetType());
    });
    ASSERT_TRUE(Done(a) && Done(b));
    Outcome c;
    On([&] {
        m_machine->BeginSetCaptureDevice(CaptureDeviceSelectionPolicy(DeviceSelectionPolicySpecificDevice,
                                                                      CaptureDeviceId(DeviceId("x", ""), factory)),
                                         Into(c), nullptr);
        EXPECT_EQ(DeviceSelectionPolicyNoDevice, m_machine->GetCurrentCaptureDevicePolicy().GetType());
    });
    ASSERT_TRUE(Done(c));
    // An unchanged policy completes inside the call.
    On([&] {
        Outcome same;
        m_machine->BeginSetCaptureDevice(m_machine->GetCurrentCaptureDevicePolicy(), Into(same), nullptr);
        EXPECT_EQ(0, same.error.load());
    });
    // A default that is not listed is not effective.
    m_backend->SetDefaultDevice(Hna::kDirectionCapture, 99);
    Outcome d;
    On([&] {
        m_machine->BeginSetCaptureDevice(
            CaptureDeviceSelectionPolicy(DeviceSelectionPolicyDefaultSystemDevice, CaptureDeviceId()), Into(d),
            nullptr);
    });
    ASSERT_TRUE(Done(d));
    On([&] {
        EXPECT_EQ("mic-uid", std::string(m_machine->GetEffectiveCaptureDeviceId().GetId().GetInternalName().c_str()));
    });
}

// ---- hot plug --------------------------------------------------------------------

TEST_F(LocalMachineTest, BurstOfNotificationsGivesOneCheckAfterTheLast) {
    for (int i = 0; i < 10; ++i) {
        HalynSystem::MessageRouter::Get()->DeviceAdded();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    uint32_t checks = 99;
    On([&] { checks = m_machine->GetHotPlugChecks(); });
    EXPECT_EQ(0u, checks);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    On([&] { checks = m_machine->GetHotPlugChecks(); });
    EXPECT_EQ(1u, checks);
}

// Specific devices are sent again on every check, no device never; a change
// of one default moves that direction only; both directions changing make
// one combined call, render reported first. Devices plugged and unplugged
// are reported from the lists.
TEST_F(LocalMachineTest, HotPlugChecks) {
    HalynTest::LogCapture log;
    auto factory = HalynMediaHna::GetDeviceFactory();
    Outcome set1, set2;
    On([&] {
        m_machine->BeginSetRenderDevice(
            RenderDeviceSelectionPolicy(DeviceSelectionPolicySpecificDevice,
                                        RenderDeviceId(DeviceId("hp-uid", "Headphones"), factory)),
            Into(set1), nullptr);
        m_machine->BeginSetCaptureDevice(CaptureDeviceSelectionPolicy(DeviceSelectionPolicyNoDevice, CaptureDeviceId()),
                                         Into(set2), nullptr);
    });
    ASSERT_TRUE(Done(set1) && Done(set2));
    On([&] {
        m_machine->RenderAndCaptureDevicesMaybeChanged(true);
        m_machine->RenderAndCaptureDevicesMaybeChanged(true);
    });
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return log.CountContaining("Changed Render Device to hp-uid") == 2; }));
    EXPECT_EQ(2u, log.CountContaining("Changing Render Device to hp-uid Headphones"));
    EXPECT_EQ(0u, log.CountContaining("Changing Capture Device"));

    // Type 1 render, type 2 capture: the communication capture default moves.
    log.Clear();
    Outcome set3, set4;
    On([&] {
        m_heard->order.clear();
        m_machine->BeginSetRenderDevice(
            RenderDeviceSelectionPolicy(DeviceSelectionPolicyDefaultSystemDevice, RenderDeviceId()), Into(set3),
            nullptr);
        m_machine->BeginSetCaptureDevice(
            CaptureDeviceSelectionPolicy(DeviceSelectionPolicyDefaultCommunicationDevice, CaptureDeviceId()),
            Into(set4), nullptr);
    });
    ASSERT_TRUE(Done(set3) && Done(set4));
    m_backend->SetCommunicationDefaultDevice(Hna::kDirectionCapture, 11);
    On([&] { m_machine->RenderAndCaptureDevicesMaybeChanged(true); });
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return log.Contains("Changed Capture Device to hs-uid"); }));
    Settle();
    On([&] {
        ASSERT_EQ(1u, m_heard->order.size());
        EXPECT_EQ("capture", m_heard->order[0]);
        EXPECT_EQ("hs-uid", std::string(m_heard->lastCapture.GetId().GetInternalName().c_str()));
        m_heard->order.clear();
    });
    EXPECT_EQ(0u, log.CountContaining("Changing Render Device"));

    // Both: render type 1, capture type 2.
    m_backend->SetDefaultDevice(Hna::kDirectionRender, 21);
    m_backend->SetCommunicationDefaultDevice(Hna::kDirectionCapture, 10);
    log.Clear();
    On([&] { m_machine->RenderAndCaptureDevicesMaybeChanged(true); });
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return log.Contains("Changed Capture Device to mic-uid"); }));
    Settle();
    On([&] {
        ASSERT_EQ(2u, m_heard->order.size());
        EXPECT_EQ("render", m_heard->order[0]);
        EXPECT_EQ("capture", m_heard->order[1]);
    });
    auto lines = log.Lines();
    size_t renderLine = lines.size(), captureLine = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find("Changed Render Device to hp-uid") != std::string::npos) renderLine = i;
        if (lines[i].find("Changed Capture Device to mic-uid") != std::string::npos) captureLine = i;
    }
    EXPECT_LT(renderLine, captureLine);

    // Unchanged defaults: nothing sent. A device plugged in and another out.
    log.Clear();
    AddDevice(Hna::kDirectionCapture, 12, "Webcam", "cam-uid");
    m_backend->RemoveDevice(Hna::kDirectionRender, 20);
    On([&] { m_machine->RenderAndCaptureDevicesMaybeChanged(true); });
    Settle();
    EXPECT_EQ(0u, log.CountContaining("Changing"));
    EXPECT_EQ(1, m_heard->added.load());
    EXPECT_EQ(1, m_heard->removed.load());
}

// The default queries are timed: slower than 49 ms counts up, faster resets;
// the counter at its top switches hot plug off.
TEST_F(LocalMachineTest, SlowQueriesCountAndFinallyDisable) {
    HalynTest::LogCapture log;
    uint32_t rendered = 21;
    auto flip = [&] {
        m_backend->SetDefaultDevice(Hna::kDirectionRender, rendered);
        rendered = rendered == 21 ? 20 : 21;
    };
    struct Case {
        uint32_t delayMs;
        uint32_t preset;
        uint32_t expected;
    } cases[] = {{60, 0, 1}, {60, 1, 2}, {0, 2, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.delayMs);
        m_backend->SetDefaultQueryDelay(c.delayMs);
        flip();
        On([&] {
            m_machine->SetSlowChecks(0, c.preset);
            m_machine->RenderAndCaptureDevicesMaybeChanged(true);
            EXPECT_EQ(c.expected, m_machine->GetSlowRenderChecks());
        });
    }
    m_backend->SetDefaultQueryDelay(60);
    flip();
    log.Clear();
    On([&] {
        m_machine->SetSlowChecks(0, 4294967294u);
        m_machine->RenderAndCaptureDevicesMaybeChanged(true);
    });
    m_backend->SetDefaultQueryDelay(0);
    Settle();
    EXPECT_EQ(1, m_heard->pollingTerminated.load());
    EXPECT_TRUE(log.Contains("Enumerating devices took too long ("));
    EXPECT_TRUE(log.Contains(") - disabling PnP support"));
    EXPECT_EQ(0u, log.CountContaining("Changing Render Device"));
}

// ---- local tests ---------------------------------------------------------------

TEST_F(LocalMachineTest, RenderTestRefusalsComeBeforeAnyStop) {
    NEED_SOX();
    Outcome first;
    RenderStart("long32k.wav", true, first);
    ASSERT_TRUE(Done(first));
    ASSERT_EQ(0, first.error.load());
    // An 8-bit file is a WAV file of the wrong format, not one that cannot be opened.
    struct Case {
        const char *file;
        uint32_t error;
    } cases[] = {{"tone44k.wav", 3004}, {"stereo.wav", 3004}, {"eight.wav", 3004},
                 {"empty.wav", 3004},   {"text.wav", 3039},   {"missing.wav", 3039}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        Outcome o;
        uint32_t refused = 0;
        RenderStart(c.file, false, o, &refused);
        EXPECT_EQ(c.error, refused);
    }
    Settle();
    EXPECT_EQ(1u, RenderTests());
    EXPECT_EQ(0, m_heard->renderStopped.load());
    for (const char *ok : {"tone16k.wav", "tone8k.wav"}) {
        SCOPED_TRACE(ok);
        Outcome o;
        RenderStart(ok, true, o);
        ASSERT_TRUE(Done(o));
        EXPECT_EQ(0, o.error.load());
    }
}

// A new render test stops the one before (RenderStopped false) and goes on;
// a file without loop raises RenderStopped when it has played out.
TEST_F(LocalMachineTest, RenderTestsReplaceEachOtherAndEnd) {
    NEED_SOX();
    m_backend->StartPaced(960, 20);
    Outcome a, b;
    RenderStart("long32k.wav", true, a);
    ASSERT_TRUE(Done(a));
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return m_heard->rendered > 0; }));
    RenderStart("tone32k.wav", false, b);
    ASSERT_TRUE(Done(b));
    EXPECT_EQ(0, b.error.load());
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return m_heard->renderStopped == 1; }));
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return m_heard->renderStopped == 2; }, 5000));
    EXPECT_EQ(0u, RenderTests());
}

TEST_F(LocalMachineTest, StopAndModifyWithNothingRunningCompleteDeferred) {
    Outcome stop, modify, capture;
    HalynSystem::AsyncResultPtr captureResult;
    On([&] {
        m_machine->BeginRenderAudioStop(Into(stop), nullptr);
        m_machine->BeginRenderAudioModify("x", Into(modify), nullptr);
        captureResult = m_machine->BeginCaptureAudioStop(Into(capture), nullptr).GetValue();
        EXPECT_EQ(-1, stop.error.load());
        EXPECT_EQ(-1, modify.error.load());
        EXPECT_EQ(-1, capture.error.load());
    });
    ASSERT_TRUE(Done(stop) && Done(modify) && Done(capture));
    EXPECT_EQ(0, stop.error.load() + modify.error.load() + capture.error.load());
    On([&] {
        auto r = m_machine->EndCaptureAudioStop(captureResult);
        EXPECT_FALSE(r.Failed());
        EXPECT_TRUE(r.GetValue().IsNull());
    });
}

// Two render tests, the first already told to stop: a stop takes the newer
// one, and both leave.
TEST_F(LocalMachineTest, StopTakesTheOldestTestNotYetStopping) {
    NEED_SOX();
    Outcome a, b, stop;
    On([&] {
        m_machine->BeginRenderAudioStart(HalynSystem::FilePath(Wav("long32k.wav").c_str()), true, "", Into(a), nullptr);
        m_machine->BeginRenderAudioStart(HalynSystem::FilePath(Wav("long32k.wav").c_str()), true, "", Into(b), nullptr);
        EXPECT_EQ(2u, m_machine->GetRenderTestProxies().size());
        m_machine->BeginRenderAudioStop(Into(stop), nullptr);
    });
    ASSERT_TRUE(Done(a) && Done(b) && Done(stop));
    EXPECT_EQ(0, stop.error.load());
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return RenderTests() == 0; }));
    EXPECT_EQ(2, m_heard->renderStopped.load());
}

// A capture test without loop records into 30 s: after 45 s of frames the
// stop returns the last 30 s at most.
TEST_F(LocalMachineTest, UnloopedCaptureKeepsTheLastThirtySeconds) {
    Outcome start, stop;
    HalynSystem::AsyncResultPtr stopResult;
    On([&] { m_machine->BeginCaptureAudioStart(false, Into(start), nullptr); });
    ASSERT_TRUE(Done(start));
    ASSERT_EQ(0, start.error.load());
    LocalVoiceProcessorProxyPtr proxy;
    On([&] { proxy = m_machine->GetCaptureTestProxies()[0]; });
    LocalVoiceProcessor *p = Processor(proxy);
    ASSERT_NE(nullptr, p);
    HalynTest::RunOn(m_audio, [&] {
        std::vector<int16_t> pcm(640);
        for (int f = 0; f < 45 * 50; ++f) {
            for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(8000 * std::sin(double(f * 640 + i) * 0.0863));
            HalynCore::MediaPayloadPtr frame(
                new HalynCore::MediaPayload(HalynCore::MediaFormat(0, 32000, 16, 1), 1280));
            std::memcpy(frame->GetPayloadData(), pcm.data(), 1280);
            p->ProcessInputQueue(frame);
        }
    });
    On([&] { stopResult = m_machine->BeginCaptureAudioStop(Into(stop), nullptr).GetValue(); });
    ASSERT_TRUE(Done(stop));
    CircularMediaBufferPtr recording;
    On([&] {
        auto r = m_machine->EndCaptureAudioStop(stopResult);
        ASSERT_FALSE(r.Failed());
        recording = r.GetValue();
    });
    ASSERT_FALSE(recording.IsNull());
    EXPECT_LE(recording->GetDuration().GetTotalMilliseconds(), 30000);
    EXPECT_GE(recording->GetDuration().GetTotalMilliseconds(), 29000);
    EXPECT_EQ(0u, CaptureTests());
}

// A buffer capture that recorded nothing plays nothing: RenderStopped, and
// success without a test. Without any recording a play is 3002; with a
// template font and no login, 3006.
TEST_F(LocalMachineTest, BufferPlayOfNothing) {
    On([&] { EXPECT_EQ(3002u, m_machine->BeginStartBufferPlay("", "", 0, nullptr, nullptr).GetError()); });
    Outcome capture, stop, play;
    On([&] { m_machine->BeginStartBufferCapture(Into(capture), nullptr); });
    ASSERT_TRUE(Done(capture));
    ASSERT_EQ(0, capture.error.load());
    On([&] { m_machine->BeginCaptureAudioStop(Into(stop), nullptr); });
    ASSERT_TRUE(Done(stop));
    On([&] {
        EXPECT_EQ(3006u, m_machine->BeginStartBufferPlay("account", "", 3, nullptr, nullptr).GetError());
        m_machine->BeginStartBufferPlay("unknown", "", 0, Into(play), nullptr);
        EXPECT_EQ(1, m_heard->renderStopped.load());
        EXPECT_EQ(-1, play.error.load());
    });
    ASSERT_TRUE(Done(play));
    EXPECT_EQ(0, play.error.load());
    EXPECT_EQ(0u, RenderTests());
}

// A buffer capture that fails to start drops its recording and leaves the
// list; so does a capture test.
TEST_F(LocalMachineTest, FailedCaptureStartsLeaveTheList) {
    m_backend->InjectFault(Hna::kDirectionCapture, Hna::VirtualBackend::kCreate, -1);
    Outcome buffer, test;
    On([&] { m_machine->BeginStartBufferCapture(Into(buffer), nullptr); });
    ASSERT_TRUE(Done(buffer));
    EXPECT_NE(0, buffer.error.load());
    On([&] {
        EXPECT_TRUE(m_machine->GetRecordedBuffer().IsNull());
        EXPECT_EQ(0u, m_machine->GetCaptureTestProxies().size());
        m_machine->BeginCaptureAudioStart(true, Into(test), nullptr);
    });
    ASSERT_TRUE(Done(test));
    EXPECT_NE(0, test.error.load());
    EXPECT_EQ(0u, CaptureTests());
    m_backend->ClearFaults();
}

// VAD settings reach running capture tests, not render tests.
TEST_F(LocalMachineTest, VadSettingsReachCaptureTestsOnly) {
    NEED_SOX();
    Outcome render, capture, vad;
    RenderStart("long32k.wav", true, render);
    On([&] { m_machine->BeginCaptureAudioStart(true, Into(capture), nullptr); });
    ASSERT_TRUE(Done(render) && Done(capture));
    On([&] { m_machine->BeginSetVadProperties(20, 30, 40, 1, Into(vad), nullptr); });
    ASSERT_TRUE(Done(vad));
    LocalVoiceProcessorProxyPtr r, c;
    On([&] {
        r = m_machine->GetRenderTestProxies()[0];
        c = m_machine->GetCaptureTestProxies()[0];
    });
    LocalVoiceProcessor *rp = Processor(r), *cp = Processor(c);
    ASSERT_TRUE(rp && cp);
    HalynTest::RunOn(m_audio, [&] {
        EXPECT_EQ(30u, cp->GetVadConfiguration().GetVadSensitivity());
        EXPECT_EQ(20u, cp->GetVadConfiguration().GetVadHangoverFrames());
        EXPECT_EQ(43u, rp->GetVadConfiguration().GetVadSensitivity());
    });
}

// The diagnostic is made for the first server; a second run with another
// server runs that same diagnostic and says so.
TEST_F(LocalMachineTest, SecondConnectivityTestReusesTheFirst) {
    HalynTest::LogCapture log;
    Outcome first, second;
    HalynSystem::AsyncResultPtr r1, r2;
    On([&] {
        r1 = m_machine
                 ->BeginRunConnectivityTest(HalynSystem::HttpUrl::Parse("http://127.0.0.1:9/a").GetValue(), Into(first),
                                            nullptr)
                 .GetValue();
    });
    ASSERT_TRUE(Done(first, 30000));
    On([&] {
        r2 = m_machine
                 ->BeginRunConnectivityTest(HalynSystem::HttpUrl::Parse("http://127.0.0.2:9/b").GetValue(),
                                            Into(second), nullptr)
                 .GetValue();
    });
    ASSERT_TRUE(Done(second, 30000));
    EXPECT_TRUE(log.Contains("127.0.0.2 is not used"));
    On([&] {
        auto a = m_machine->EndRunConnectivityTest(r1);
        auto b = m_machine->EndRunConnectivityTest(r2);
        EXPECT_EQ(a.GetError(), b.GetError());
        EXPECT_NE(0u, a.GetError());
    });
}

// Levels fail with the audio manager's error and change nothing: here the
// manager's apartment is gone (the pool still names the joined one), so
// every call is refused as unroutable.
TEST_F(LocalMachineTest, LevelsFailWithTheManagersError) {
    On([&] {
        m_heard->Bind(*m_machine, false);
        m_machine = nullptr;
    });
    HalynSystem::MessageRouter::Get()->QuitAll();
    HalynSystem::MessageRouter::Get()->WaitAll();
    m_client = StartApartment("Client again");
    On([&] { m_machine = LocalMachine::Create(); });
    struct Case {
        const char *name;
        std::function<void(Outcome &)> begin;
    } cases[] = {
        {"render volume", [&](Outcome &o) { m_machine->BeginSetRenderDeviceVolume(10, Into(o), nullptr); }},
        {"render mute", [&](Outcome &o) { m_machine->BeginSetRenderDeviceMuted(true, Into(o), nullptr); }},
        {"capture volume", [&](Outcome &o) { m_machine->BeginSetCaptureDeviceVolume(10, Into(o), nullptr); }},
        {"capture mute", [&](Outcome &o) { m_machine->BeginSetCaptureDeviceMuted(true, Into(o), nullptr); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o;
        On([&] { c.begin(o); });
        ASSERT_TRUE(Done(o));
        EXPECT_EQ(3002, o.error.load());
    }
    On([&] {
        EXPECT_EQ(50u, m_machine->GetRenderVolume());
        EXPECT_EQ(50u, m_machine->GetCaptureVolume());
    });
}
