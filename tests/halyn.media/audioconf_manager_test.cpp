#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audioconf_test_support.h"
#include "halyn.media/AudioConfManager.h"
#include "halyn.media/AudioConfiguration.h"
#include "halyn.system/MessageRouter.h"
#include "halyn.system/StringStream.h"
#include "support/Apartments.h"

using namespace HalynMedia;
using HalynSystem::MessageHandlerId;
using HalynSystem::SmartPtr;
using HalynTest::CountedFactory;
using HalynTest::LiveFactories;
using HalynTest::Mic;
using HalynTest::NameOf;
using HalynTest::Speaker;

namespace {

// Every setting of a manager on one line.
std::string Settings(const AudioConfManager &m) {
    HalynSystem::StringStream s;
    s << "rv=" << m.GetRenderVolume() << " rm=" << m.GetRenderMuted() << " cv=" << m.GetCaptureVolume()
      << " cm=" << m.GetCaptureMuted() << " ragc=" << m.GetRenderAutomaticGainControlEnabled()
      << " cagc=" << m.GetCaptureAutomaticGainControlEnabled() << " aec=" << m.GetAcousticEchoCancellationEnabled()
      << " pcc=" << m.GetAEC_PCCThreshold() << " mer=" << m.GetAEC_MERThreshold();
    return std::string(s.str().c_str()) + " render=" + NameOf(m.GetRenderDeviceId()) +
           " capture=" + NameOf(m.GetCaptureDeviceId());
}

// Records every event of the managers it listens to, with what the sender
// reports at that moment.
class Recorder : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(Recorder, HalynSystem::SharedStaObject)

    static SmartPtr<Recorder> Create() { return SmartPtr<Recorder>::FromNew(new Recorder()); }

    void Listen(AudioConfManager *m, bool add = true) {
        m->_EventBeforeCaptureDeviceChanged().UpdateEventListener(&Recorder::OnBeforeCapture, this, add);
        m->_EventAfterCaptureDeviceChanged().UpdateEventListener(&Recorder::OnAfterCapture, this, add);
        m->_EventCaptureVolumeChanged().UpdateEventListener(&Recorder::OnCaptureVolume, this, add);
        m->_EventCaptureMutedChanged().UpdateEventListener(&Recorder::OnCaptureMuted, this, add);
        m->_EventBeforeRenderDeviceChanged().UpdateEventListener(&Recorder::OnBeforeRender, this, add);
        m->_EventAfterRenderDeviceChanged().UpdateEventListener(&Recorder::OnAfterRender, this, add);
        m->_EventRenderVolumeChanged().UpdateEventListener(&Recorder::OnRenderVolume, this, add);
        m->_EventRenderMutedChanged().UpdateEventListener(&Recorder::OnRenderMuted, this, add);
    }

    void OnBeforeCapture(const AudioConfManager::CaptureDeviceEvent::args_t &a) {
        Add("before-capture " + NameOf(a.GetArgs()) + " render=" + NameOf(a.GetSender()->GetRenderDeviceId()) +
            " cv=" + std::to_string(a.GetSender()->GetCaptureVolume()));
    }
    void OnAfterCapture(const AudioConfManager::CaptureDeviceEvent::args_t &a) {
        Add("after-capture " + NameOf(a.GetArgs()) + " stored=" + NameOf(a.GetSender()->GetCaptureDeviceId()));
    }
    void OnCaptureVolume(const AudioConfManager::VolumeEvent::args_t &a) {
        Add("capture-volume " + std::to_string(a.GetArgs()) + " from=" + Who(a.GetSender()));
    }
    void OnCaptureMuted(const AudioConfManager::MutedEvent::args_t &a) {
        Add("capture-muted " + std::to_string(a.GetArgs()) + " from=" + Who(a.GetSender()));
    }
    void OnBeforeRender(const AudioConfManager::RenderDeviceEvent::args_t &a) {
        Add("before-render " + NameOf(a.GetArgs()) + " rv=" + std::to_string(a.GetSender()->GetRenderVolume()) +
            " rm=" + std::to_string(a.GetSender()->GetRenderMuted()));
    }
    void OnAfterRender(const AudioConfManager::RenderDeviceEvent::args_t &a) {
        Add("after-render " + NameOf(a.GetArgs()) + " stored=" + NameOf(a.GetSender()->GetRenderDeviceId()));
    }
    void OnRenderVolume(const AudioConfManager::VolumeEvent::args_t &a) {
        Add("render-volume " + std::to_string(a.GetArgs()) +
            " stored=" + std::to_string(a.GetSender()->GetRenderVolume()));
    }
    void OnRenderMuted(const AudioConfManager::MutedEvent::args_t &a) {
        Add("render-muted " + std::to_string(a.GetArgs()) +
            " stored=" + std::to_string(a.GetSender()->GetRenderMuted()));
    }

    std::vector<std::string> Take() {
        std::vector<std::string> taken;
        taken.swap(log);
        return taken;
    }

    std::vector<std::string> log;
    std::vector<const AudioConfManager *> names;  // index + 1 is the sender's number in the log

private:
    void Add(const std::string &line) { log.push_back(line); }
    std::string Who(const AudioConfManagerPtr &sender) {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == sender.Get()) return std::to_string(i + 1);
        return "?";
    }
};

typedef std::vector<std::string> Lines;

class AudioConfManagerTest : public HalynTest::ApartmentsFixture {
protected:
    void SetUp() override {
        factory = CountedFactory::Create();
        root = AudioConfManager::Create(MessageHandlerId::GetNextId());
        recorder = Recorder::Create();
        recorder->Listen(root.Get());
        recorder->names.push_back(root.Get());
    }
    void TearDown() override {
        recorder->Listen(root.Get(), false);
        root = nullptr;
        recorder = nullptr;
        factory = nullptr;
        ApartmentsFixture::TearDown();
        EXPECT_EQ(0, LiveFactories().load());
    }

    DeviceFactoryPtr factory;
    AudioConfManagerPtr root;
    SmartPtr<Recorder> recorder;
};

TEST_F(AudioConfManagerTest, DefaultsOfARootAndOfAChild) {
    EXPECT_STREQ("AudioConfManager", root->GetNameOfClass());
    EXPECT_TRUE(root->IsTypeOf("InvokableObject"));
    EXPECT_TRUE(root->IsTypeOf("SharedStaObject"));
    const std::string defaults = "rv=50 rm=0 cv=50 cm=0 ragc=1 cagc=1 aec=1 pcc=0.7 mer=0.5";
    EXPECT_EQ(defaults + " render=- capture=-", Settings(*root));
    AudioConfManagerPtr child = AudioConfManager::Create(root, Mic("inject", factory), Speaker("spk", factory));
    EXPECT_EQ(defaults + " render=spk capture=inject", Settings(*child));
    EXPECT_NE(root->GetId(), child->GetId());
    EXPECT_TRUE(child->GetId().IsValid());
    AudioConfManagerPtr orphan = AudioConfManager::Create(AudioConfManagerPtr(), CaptureDeviceId(), RenderDeviceId());
    EXPECT_TRUE(orphan->GetParent().IsNull());
    EXPECT_EQ(defaults + " render=- capture=-", Settings(*orphan));
}

TEST_F(AudioConfManagerTest, RenderVolumeAndMuteRaiseOnlyOnAChange) {
    struct Case {
        const char *name;
        void (*apply)(AudioConfManager &);
        Lines events;
    } cases[] = {
        {"same volume", [](AudioConfManager &m) { m.SetRenderVolume(50); }, {}},
        {"new volume", [](AudioConfManager &m) { m.SetRenderVolume(80); }, {"render-volume 80 stored=80"}},
        {"same mute", [](AudioConfManager &m) { m.SetRenderMuted(false); }, {}},
        {"new mute", [](AudioConfManager &m) { m.SetRenderMuted(true); }, {"render-muted 1 stored=1"}},
        {"render AGC", [](AudioConfManager &m) { m.SetRenderAutomaticGainControlEnabled(false); }, {}},
        {"capture AGC", [](AudioConfManager &m) { m.SetCaptureAutomaticGainControlEnabled(false); }, {}},
        {"capture volume", [](AudioConfManager &m) { m.SetCaptureVolume(10); }, {}},
        {"capture mute", [](AudioConfManager &m) { m.SetCaptureMuted(true); }, {}},
        {"echo and thresholds",
         [](AudioConfManager &m) {
             m.SetAcousticEchoCancellationEnabled(false);
             m.SetAEC_PCCThreshold(-0.5);
             m.SetAEC_MERThreshold(0.9);
         },
         {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        k.apply(*root);
        EXPECT_EQ(k.events, recorder->Take());
    }
    EXPECT_EQ("rv=80 rm=1 cv=10 cm=1 ragc=0 cagc=0 aec=0 pcc=-0.5 mer=0.9 render=- capture=-", Settings(*root));
    EXPECT_EQ(0u, root->SetRenderVolume(3).GetError());
}

TEST_F(AudioConfManagerTest, DeviceSwitchesRaiseBeforeAndAfterEveryTime) {
    RenderDeviceId spk = Speaker("spk", factory);
    EXPECT_EQ(0u, root->SetRenderDeviceId(spk).GetError());
    EXPECT_EQ(Lines({"before-render - rv=50 rm=0", "after-render spk stored=spk"}), recorder->Take());
    root->SetRenderDeviceId(spk);  // unchanged: raised all the same
    EXPECT_EQ(Lines({"before-render spk rv=50 rm=0", "after-render spk stored=spk"}), recorder->Take());
    root->SetCaptureDeviceId(Mic("mic", factory));
    EXPECT_EQ(Lines({"before-capture - render=spk cv=50", "after-capture mic stored=mic"}), recorder->Take());

    EXPECT_EQ(0u, root->SetRenderAndCaptureDeviceIds(Speaker("hp", factory), Mic("usb", factory)).GetError());
    EXPECT_EQ(Lines({"before-render spk rv=50 rm=0", "before-capture mic render=spk cv=50", "after-render hp stored=hp",
                     "after-capture usb stored=usb"}),
              recorder->Take());
}

TEST_F(AudioConfManagerTest, UpdateAppliesItsFieldsInOrder) {
    AudioConfigurationUpdate u;
    u.SetRenderVolume(80);
    u.SetRenderMuted(true);
    u.SetAutomaticGainControlEnabled(false);
    u.SetRenderDeviceId(Speaker("spk", factory));
    u.SetCaptureMuted(true);
    u.SetCaptureVolume(30);
    u.SetCaptureDeviceId(Mic("mic", factory));
    u.SetAcousticEchoCancellationEnabled(false);
    u.SetAEC_PCCThreshold(0.1);
    u.SetAEC_MERThreshold(0.2);
    root->Update(u);
    // Render listeners see the new volume and mute; capture listeners the
    // new render device and capture volume.
    EXPECT_EQ(
        Lines({"render-volume 80 stored=80", "render-muted 1 stored=1", "before-render - rv=80 rm=1",
               "after-render spk stored=spk", "before-capture - render=spk cv=30", "after-capture mic stored=mic"}),
        recorder->Take());
    EXPECT_EQ("rv=80 rm=1 cv=30 cm=1 ragc=0 cagc=0 aec=0 pcc=0.1 mer=0.2 render=spk capture=mic", Settings(*root));

    struct Case {
        const char *name;
        AudioConfigurationUpdate update;
        std::string settings;
    } cases[] = {
        {"nothing set", AudioConfigurationUpdate(), Settings(*root)},
        {"AGC only",
         [] {
             AudioConfigurationUpdate agc;
             agc.SetAutomaticGainControlEnabled(true);
             return agc;
         }(),
         "rv=80 rm=1 cv=30 cm=1 ragc=1 cagc=1 aec=0 pcc=0.1 mer=0.2 render=spk capture=mic"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        root->Update(k.update);
        EXPECT_EQ(Lines(), recorder->Take());
        EXPECT_EQ(k.settings, Settings(*root));
    }

    // From a default configuration: devices, mutes, volumes and AGC only;
    // echo cancellation and the thresholds stay as they were.
    root->Update(AudioConfigurationUpdate(AudioConfiguration()));
    EXPECT_EQ("rv=50 rm=0 cv=50 cm=0 ragc=1 cagc=1 aec=0 pcc=0.1 mer=0.2 render=- capture=-", Settings(*root));
    EXPECT_EQ(Lines({"render-volume 50 stored=50", "render-muted 0 stored=0", "before-render spk rv=50 rm=0",
                     "after-render - stored=-", "before-capture mic render=- cv=50", "after-capture - stored=-"}),
              recorder->Take());
}

TEST_F(AudioConfManagerTest, ChildrenShareTheRootsCaptureVolumeAndMute) {
    AudioConfManagerPtr child = AudioConfManager::Create(root, Mic("inject", factory), Speaker("spk", factory));
    AudioConfManagerPtr sibling = AudioConfManager::Create(root, CaptureDeviceId(), RenderDeviceId());
    AudioConfManagerPtr grandchild = AudioConfManager::Create(child, CaptureDeviceId(), RenderDeviceId());
    for (AudioConfManager *m : {child.Get(), sibling.Get(), grandchild.Get()}) {
        recorder->Listen(m);
        recorder->names.push_back(m);
    }
    root->SetCaptureVolume(20);
    EXPECT_EQ(20u, grandchild->GetCaptureVolume());
    grandchild->SetCaptureVolume(70);
    child->SetCaptureMuted(true);
    for (AudioConfManager *m : {root.Get(), child.Get(), sibling.Get(), grandchild.Get()}) {
        EXPECT_EQ(70u, m->GetCaptureVolume());
        EXPECT_TRUE(m->GetCaptureMuted());
    }
    AudioConfigurationUpdate u;
    u.SetCaptureVolume(5);
    u.SetCaptureMuted(false);
    sibling->Update(u);
    EXPECT_EQ(5u, grandchild->GetCaptureVolume());
    EXPECT_FALSE(grandchild->GetCaptureMuted());
    EXPECT_EQ(Lines(), recorder->Take());  // the setters store silently

    // Render settings stay each manager's own.
    child->SetRenderVolume(90);
    EXPECT_EQ(50u, root->GetRenderVolume());
    recorder->Take();

    // Raised on the root directly, the capture events reach every
    // descendant as its own, the grandchild's through the child's (which
    // the grandchild joined before the recorder did).
    root->_EventCaptureVolumeChanged().RaiseEvent(root, 33);
    root->_EventCaptureMutedChanged().RaiseEvent(root, true);
    EXPECT_EQ(Lines({"capture-volume 33 from=1", "capture-volume 33 from=4", "capture-volume 33 from=2",
                     "capture-volume 33 from=3", "capture-muted 1 from=1", "capture-muted 1 from=4",
                     "capture-muted 1 from=2", "capture-muted 1 from=3"}),
              recorder->Take());

    // A child that is gone hears nothing, and its parent lets go of it.
    recorder->Listen(grandchild.Get(), false);
    recorder->Listen(child.Get(), false);
    recorder->Listen(sibling.Get(), false);
    grandchild = nullptr;
    sibling = nullptr;
    EXPECT_EQ(0u, child->_EventCaptureVolumeChanged().GetListenerCount());
    EXPECT_EQ(0u, child->_EventCaptureMutedChanged().GetListenerCount());
    child = nullptr;
    EXPECT_EQ(1u, root->_EventCaptureVolumeChanged().GetListenerCount());  // the recorder
    EXPECT_EQ(1u, root->_EventCaptureMutedChanged().GetListenerCount());
    root->_EventCaptureVolumeChanged().RaiseEvent(root, 34);
    EXPECT_EQ(Lines({"capture-volume 34 from=1"}), recorder->Take());
}

TEST_F(AudioConfManagerTest, AParentOutlivesItsChildren) {
    DeviceFactoryPtr rootFactory(CountedFactory::Create());
    root->SetCaptureDeviceId(Mic("mic", rootFactory));
    rootFactory = nullptr;
    recorder->Take();
    EXPECT_EQ(2, LiveFactories().load());
    AudioConfManagerPtr child = AudioConfManager::Create(root, Mic("inject", factory), RenderDeviceId());
    AudioConfManagerPtr grandchild = AudioConfManager::Create(child, CaptureDeviceId(), RenderDeviceId());
    EXPECT_EQ(2u, root->GetRefCount());  // ours and the child's
    recorder->Listen(root.Get(), false);
    root = nullptr;
    child = nullptr;
    EXPECT_EQ(2, LiveFactories().load());  // the root (and the child) live on through the grandchild
    grandchild->SetCaptureVolume(12);
    EXPECT_EQ(12u, grandchild->GetParent()->GetParent()->GetCaptureVolume());
    EXPECT_STREQ("mic", grandchild->GetParent()->GetParent()->GetCaptureDeviceId().GetId().GetInternalName().c_str());
    grandchild = nullptr;
    EXPECT_EQ(1, LiveFactories().load());                            // the fixture's own factory
    root = AudioConfManager::Create(MessageHandlerId::GetNextId());  // for TearDown
}

}  // namespace
