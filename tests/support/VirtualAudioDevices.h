// A test on the virtual audio backend: installed before each test and
// removed after it, with devices added by name and uid. Only for tests that
// link the audio device layer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "Audio/Sources/HNA/Library/VirtualBackend.h"
#include "halyn.media/AudioConfiguration.h"
#include "halyn.media/DeviceId.h"
#include "halyn.media.hna/HnaDevices.h"

namespace HalynTest {

inline void AddVirtualDevice(Hna::VirtualBackend *backend, Hna::Direction d, uint32_t id, const char *name,
                             const char *uid) {
    Hna::VirtualBackend::Device dev;
    dev.id = id;
    dev.name = name;
    dev.uid = uid;
    backend->AddDevice(d, dev);
}

// A party's capture and render devices by uid, for its audio manager.
inline HalynMedia::AudioConfigurationUpdate VirtualDevicesUpdate(const char *mic, const char *speaker) {
    HalynMedia::AudioConfigurationUpdate update;
    HalynMedia::DeviceFactoryPtr factory = HalynMediaHna::GetDeviceFactory();
    update.SetCaptureDeviceId(HalynMedia::CaptureDeviceId(HalynMedia::DeviceId(mic, mic), factory));
    update.SetRenderDeviceId(HalynMedia::RenderDeviceId(HalynMedia::DeviceId(speaker, speaker), factory));
    return update;
}

class VirtualAudioDevices : public ::testing::Test {
protected:
    void SetUp() override {
        backend = new Hna::VirtualBackend();
        Hna::SetBackend(std::unique_ptr<Hna::Backend>(backend));
        Hna::SetDeviceChangeNotifier(&Ignore);
    }
    // After the test has let go of its factory.
    void TearDown() override {
        HalynMediaHna::Shutdown();
        Hna::SetDeviceChangeNotifier(nullptr);
        Hna::SetBackend(nullptr);
    }
    void Add(Hna::Direction d, uint32_t id, const char *name, const char *uid) {
        AddVirtualDevice(backend, d, id, name, uid);
    }
    static void Ignore(bool) {}

    Hna::VirtualBackend *backend = nullptr;
};

}  // namespace HalynTest
