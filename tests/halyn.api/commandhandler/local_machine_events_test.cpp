// ctest-labels: asan
// The ten translations of the local machine's events into API events: each
// event raised by the command handler's own LocalMachine on its apartment,
// the record read back through the exported functions.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "halyn.api/CommandHandler.h"
#include "halyn.client/LocalMachine.h"
#include "halyn.system/Box.h"
#include "halyn.system/KeyBindingManager.h"
#include "halyn.system/MessageRouter.h"
#include "halyn/halyn.h"
#include "support/Apartments.h"
#include "support/ApiMessages.h"

using HalynClient::LocalMachine;
using HalynClient::LocalMachinePtr;
using HalynMedia::AudioProcessedEvent;
using HalynMedia::CaptureDeviceId;
using HalynMedia::DeviceId;
using HalynMedia::RenderDeviceId;

namespace {

// Runs raise on the command handler's apartment with its machine.
void OnMachine(const std::function<void(LocalMachine &, const LocalMachinePtr &)> &raise) {
    HalynSystem::ObjectProxy *proxy = HalynApi::CommandHandler::GetObjectProxy();
    HalynTest::RunOn(proxy->GetApartmentId(), [&] {
        auto handler = HalynSystem::MessageRouter::Get()->GetCurrentApartment()->GetHandler(proxy->GetServiceId());
        auto *commandHandler = dynamic_cast<HalynApi::CommandHandler *>(handler.Get());
        ASSERT_NE(nullptr, commandHandler);
        const LocalMachinePtr &machine = commandHandler->GetLocalMachine();
        ASSERT_FALSE(machine.IsNull());
        raise(*machine, machine);
    });
}

std::string Text(const char *text) { return text ? text : "<null>"; }
std::string Device(const hn_device *d) {
    return d ? Text(d->device) + "|" + Text(d->display_name) + "|" + std::to_string(int(d->type)) : "<none>";
}

class LocalMachineEvents : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(0, hn_initialize()); }
    void TearDown() override { hn_uninitialize(); }
};

}  // namespace

TEST_F(LocalMachineEvents, EachEventBecomesItsRecord) {
    auto measured = [](double energy, bool speaking) {
        return AudioProcessedEvent::Create(energy, 1.5f, 2.5f, 3.5f, speaking);
    };
    const RenderDeviceId headset(DeviceId("hs-2", "Headset"), HalynMedia::DeviceFactoryPtr());
    const CaptureDeviceId mic(DeviceId("mic-1", "Mic"), HalynMedia::DeviceFactoryPtr());
    const std::string noDevice = "No Device|No Device|" + std::to_string(int(device_type_null_device));
    struct Case {
        const char *what;
        std::function<void(LocalMachine &, const LocalMachinePtr &)> raise;
        int type;
        std::function<void(hn_evt_base *)> check;
    } cases[] = {
        {"captured",
         [&](LocalMachine &m, const LocalMachinePtr &s) {
             m._EventAudioCaptured().RaiseEvent(s, measured(0.25, true));
         },
         evt_aux_audio_properties,
         [](hn_evt_base *e) {
             auto *a = reinterpret_cast<hn_evt_aux_audio_properties *>(e);
             EXPECT_DOUBLE_EQ(0.25, a->mic_energy);
             EXPECT_EQ(1, a->mic_is_active);
             EXPECT_EQ(50, a->mic_volume);
             EXPECT_EQ(50, a->speaker_volume);
             EXPECT_DOUBLE_EQ(1.5, a->fast_energy_meter);
             EXPECT_DOUBLE_EQ(2.5, a->noise_floor_meter);
             EXPECT_DOUBLE_EQ(3.5, a->speech_threshold_meter);
         }},
        {"rendered",
         [&](LocalMachine &m, const LocalMachinePtr &s) {
             m._EventAudioRendered().RaiseEvent(s, measured(0.75, false));
         },
         evt_aux_audio_properties,
         [](hn_evt_base *e) {
             auto *a = reinterpret_cast<hn_evt_aux_audio_properties *>(e);
             EXPECT_DOUBLE_EQ(0.75, a->speaker_energy);
             EXPECT_EQ(0, a->speaker_is_active);
             EXPECT_DOUBLE_EQ(0.0, a->mic_energy);
         }},
        {"render stopped",
         [](LocalMachine &m, const LocalMachinePtr &s) { m._EventRenderStopped().RaiseEvent(s, false); },
         evt_media_completion,
         [](hn_evt_base *e) {
             auto *c = reinterpret_cast<hn_evt_media_completion *>(e);
             EXPECT_EQ(2, c->media_completion_type);
             EXPECT_EQ(nullptr, c->sessiongroup_handle);
         }},
        {"render device",
         [&](LocalMachine &m, const LocalMachinePtr &s) {
             m._EventRenderDeviceHotPlugChanged().RaiseEvent(s, headset);
         },
         evt_audio_device_hot_swap,
         [](hn_evt_base *e) {
             auto *h = reinterpret_cast<hn_evt_audio_device_hot_swap *>(e);
             EXPECT_EQ(audio_device_hot_swap_event_type_render_device_changed, h->event_type);
             EXPECT_EQ("hs-2|Headset|" + std::to_string(int(device_type_specific_device)), Device(h->relevant_device));
         }},
        {"capture device",
         [&](LocalMachine &m, const LocalMachinePtr &s) { m._EventCaptureDeviceHotPlugChanged().RaiseEvent(s, mic); },
         evt_audio_device_hot_swap,
         [](hn_evt_base *e) {
             auto *h = reinterpret_cast<hn_evt_audio_device_hot_swap *>(e);
             EXPECT_EQ(audio_device_hot_swap_event_type_capture_device_changed, h->event_type);
             EXPECT_EQ("mic-1|Mic|" + std::to_string(int(device_type_specific_device)), Device(h->relevant_device));
         }},
        // Both names empty: the path now has no device.
        {"capture device gone",
         [](LocalMachine &m, const LocalMachinePtr &s) {
             m._EventCaptureDeviceHotPlugChanged().RaiseEvent(s, CaptureDeviceId());
         },
         evt_audio_device_hot_swap,
         [&](hn_evt_base *e) {
             EXPECT_EQ(noDevice, Device(reinterpret_cast<hn_evt_audio_device_hot_swap *>(e)->relevant_device));
         }},
        {"polling off",
         [](LocalMachine &m, const LocalMachinePtr &s) { m._EventDevicePollingTerminated().RaiseEvent(s, true); },
         evt_audio_device_hot_swap,
         [](hn_evt_base *e) {
             auto *h = reinterpret_cast<hn_evt_audio_device_hot_swap *>(e);
             EXPECT_EQ(audio_device_hot_swap_event_type_disabled, h->event_type);
             EXPECT_EQ(nullptr, h->relevant_device);
         }},
        {"added", [](LocalMachine &m, const LocalMachinePtr &s) { m._EventDeviceAdded().RaiseEvent(s, 0); },
         evt_audio_device_hot_swap,
         [](hn_evt_base *e) {
             auto *h = reinterpret_cast<hn_evt_audio_device_hot_swap *>(e);
             EXPECT_EQ(audio_device_hot_swap_event_type_device_added, h->event_type);
             EXPECT_EQ(nullptr, h->relevant_device);
         }},
        {"removed", [](LocalMachine &m, const LocalMachinePtr &s) { m._EventDeviceRemoved().RaiseEvent(s, 0); },
         evt_audio_device_hot_swap,
         [](hn_evt_base *e) {
             auto *h = reinterpret_cast<hn_evt_audio_device_hot_swap *>(e);
             EXPECT_EQ(audio_device_hot_swap_event_type_device_removed, h->event_type);
             EXPECT_EQ(nullptr, h->relevant_device);
         }},
        {"binding",
         [](LocalMachine &m, const LocalMachinePtr &s) {
             m._EventBindingFired().RaiseEvent(s, HalynSystem::KeyBindingEvent::Create("ptt", true));
         },
         evt_keyboard_mouse,
         [](hn_evt_base *e) {
             auto *k = reinterpret_cast<hn_evt_keyboard_mouse *>(e);
             EXPECT_EQ("ptt", Text(k->name));
             EXPECT_EQ(1, k->is_down);
         }},
        {"idle",
         [](LocalMachine &m, const LocalMachinePtr &s) { m._EventIdle().RaiseEvent(s, HalynSystem::Box<bool>(true)); },
         evt_idle_state_changed,
         [](hn_evt_base *e) { EXPECT_EQ(1, reinterpret_cast<hn_evt_idle_state_changed *>(e)->is_idle); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OnMachine(c.raise);
        hn_evt_base *e = HalynTest::NextEvent(c.type);
        ASSERT_NE(nullptr, e);
        c.check(e);
        hn_destroy_message(&e->message);
    }
}
