// Device lists and selection through the exported functions, on the virtual
// audio backend.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Audio/Sources/HNA/Library/VirtualBackend.h"
#include "halyn/halyn.h"
#include "support/ApiMessages.h"
#include "support/Wait.h"

using HalynTest::AnswerOf;
using HalynTest::OutcomeOf;

namespace {

struct Entry {
    std::string device;
    std::string displayName;
    int type;
    bool operator==(const Entry &o) const {
        return device == o.device && displayName == o.displayName && type == o.type;
    }
    bool operator!=(const Entry &o) const { return !(*this == o); }
};
std::ostream &operator<<(std::ostream &os, const Entry &e) {
    return os << "{" << e.device << "," << e.displayName << "," << e.type << "}";
}
Entry Of(const hn_device *d) {
    if (!d) return {"<null>", "<null>", -1};
    return {d->device ? d->device : "", d->display_name ? d->display_name : "", static_cast<int>(d->type)};
}

const Entry kSystem{"Default System Device", "Default System Device", device_type_default_system_device};
const Entry kCommunication{"Default Communication Device", "Default Communication Device",
                           device_type_default_communication_device};
const Entry kNone{"No Device", "No Device", device_type_null_device};

struct RenderView {
    std::vector<Entry> list;
    Entry current, effective, defaultDevice, communication;
};

RenderView Render() {
    hn_req_aux_get_render_devices *r = nullptr;
    hn_req_aux_get_render_devices_create(&r);
    hn_resp_base *base = AnswerOf(&r->base);
    RenderView v;
    if (!base) return v;
    auto *resp = reinterpret_cast<hn_resp_aux_get_render_devices *>(base);
    for (int i = 0; i < resp->render_device_count; ++i) v.list.push_back(Of(resp->render_devices[i]));
    v.current = Of(resp->current_render_device);
    v.effective = Of(resp->effective_render_device);
    v.defaultDevice = Of(resp->default_render_device);
    v.communication = Of(resp->default_communication_render_device);
    hn_destroy_message(&base->message);
    return v;
}

std::vector<Entry> CaptureList() {
    hn_req_aux_get_capture_devices *r = nullptr;
    hn_req_aux_get_capture_devices_create(&r);
    hn_resp_base *base = AnswerOf(&r->base);
    std::vector<Entry> list;
    if (!base) return list;
    auto *resp = reinterpret_cast<hn_resp_aux_get_capture_devices *>(base);
    for (int i = 0; i < resp->capture_device_count; ++i) list.push_back(Of(resp->capture_devices[i]));
    hn_destroy_message(&base->message);
    return list;
}

HalynTest::Outcome SelectRender(const char *specifier) {
    hn_req_aux_set_render_device *r = nullptr;
    hn_req_aux_set_render_device_create(&r);
    HalynTest::SetText(r->render_device_specifier, specifier);
    return OutcomeOf(&r->base);
}

HalynTest::Outcome SelectCapture(const char *specifier) {
    hn_req_aux_set_capture_device *r = nullptr;
    hn_req_aux_set_capture_device_create(&r);
    HalynTest::SetText(r->capture_device_specifier, specifier);
    return OutcomeOf(&r->base);
}

class DeviceLists : public ::testing::Test {
protected:
    void Start() {
        backend = new Hna::VirtualBackend();
        Hna::SetBackend(std::unique_ptr<Hna::Backend>(backend));
    }
    void Speaker(uint32_t id, const char *name, const char *uid) {
        Hna::VirtualBackend::Device d;
        d.id = id;
        d.name = name;
        d.uid = uid;
        backend->AddDevice(Hna::kDirectionRender, d);
    }
    void Init() { ASSERT_EQ(0, hn_initialize()); }
    void TearDown() override {
        hn_uninitialize();
        Hna::SetBackend(nullptr);
    }
    Hna::VirtualBackend *backend = nullptr;
};

}  // namespace

TEST_F(DeviceLists, WithoutDevicesOnlyThePolicyEntriesRemain) {
    Start();
    Init();
    RenderView v = Render();
    EXPECT_EQ((std::vector<Entry>{kSystem, kCommunication, kNone}), v.list);
    EXPECT_EQ(kSystem, v.current);
    EXPECT_EQ(kNone, v.effective);
    // A missing default is still bound to the factory: a nameless device.
    EXPECT_EQ((Entry{"", "", device_type_specific_device}), v.defaultDevice);
    EXPECT_EQ((Entry{"", "", device_type_specific_device}), v.communication);
    EXPECT_EQ((std::vector<Entry>{kSystem, kCommunication, kNone}), CaptureList());
}

TEST_F(DeviceLists, SpecifiersMatchKeywordsFirstThenNamesExactly) {
    Start();
    Speaker(1, "Speakers", "spk-1");
    Speaker(2, "No Device", "odd-2");
    Init();
    RenderView v = Render();
    ASSERT_EQ(5u, v.list.size());
    EXPECT_EQ((Entry{"spk-1", "Speakers", device_type_specific_device}), v.list[0]);
    EXPECT_EQ((Entry{"odd-2", "No Device", device_type_specific_device}), v.list[1]);

    struct Case {
        const char *specifier;
        int status;
        Entry current;
    } cases[] = {
        {"Speakers", 0, v.list[0]},
        {"odd-2", 0, v.list[1]},
        // The keyword wins over the device that bears its name.
        {"No Device", 0, kNone},
        {"Default Communication Device", 0, kCommunication},
        {"speakers", 7003, kCommunication},
        {"", 0, kSystem},
        {"Speakers", 0, v.list[0]},
        {nullptr, 0, kSystem},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.specifier ? c.specifier : "NULL");
        HalynTest::Outcome o = SelectRender(c.specifier);
        EXPECT_EQ(c.status, o.statusCode);
        if (c.status == 7003) {
            EXPECT_EQ("Invalid render device specifier", o.text);
        }
        EXPECT_EQ(c.current, Render().current);
    }
    HalynTest::Outcome capture = SelectCapture("Speakers");
    EXPECT_EQ(7005, capture.statusCode);
    EXPECT_EQ("Invalid capture device specifier", capture.text);
}

TEST_F(DeviceLists, AnUnpluggedChoiceStaysCurrentButIsNoLongerEffective) {
    Start();
    Speaker(1, "Speakers", "spk-1");
    Speaker(2, "Headset", "hs-2");
    Init();
    ASSERT_EQ(0, SelectRender("Headset").statusCode);
    const Entry headset{"hs-2", "Headset", device_type_specific_device};
    RenderView v = Render();
    EXPECT_EQ(headset, v.current);
    EXPECT_EQ(headset, v.effective);
    backend->RemoveDevice(Hna::kDirectionRender, 2);
    backend->FireChange();
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return Render().effective != headset; }, 10000));
    v = Render();
    EXPECT_EQ(headset, v.current);
    EXPECT_NE(headset, v.effective);
}

TEST_F(DeviceLists, AHotPlugReportsTheDeviceNowInUse) {
    Start();
    Speaker(1, "Speakers", "spk-1");
    Init();
    ASSERT_EQ(kSystem, Render().current);
    // A new default under the system-default policy moves the path to it.
    Speaker(2, "Headset", "hs-2");
    backend->SetDefaultDevice(Hna::kDirectionRender, 2);
    backend->FireChange();
    // The device layer may report the arrival itself (3) on the way.
    hn_evt_base *e = nullptr;
    hn_evt_audio_device_hot_swap *swap = nullptr;
    while ((e = HalynTest::NextEvent(evt_audio_device_hot_swap, 10000)) != nullptr) {
        swap = reinterpret_cast<hn_evt_audio_device_hot_swap *>(e);
        if (swap->event_type != audio_device_hot_swap_event_type_device_added) break;
        EXPECT_EQ(nullptr, swap->relevant_device);
        hn_destroy_message(&e->message);
    }
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(audio_device_hot_swap_event_type_render_device_changed, swap->event_type);
    EXPECT_EQ((Entry{"hs-2", "Headset", device_type_specific_device}), Of(swap->relevant_device));
    hn_destroy_message(&e->message);
}
