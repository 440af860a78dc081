// A test on the virtual audio backend: installed before each test and
// removed after it, with devices added by name and uid. Only for tests that
// link the audio device layer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "Audio/Sources/HNA/Library/VirtualBackend.h"
#include "halyn.media.hna/HnaDevices.h"

namespace HalynTest {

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
        Hna::VirtualBackend::Device dev;
        dev.id = id;
        dev.name = name;
        dev.uid = uid;
        backend->AddDevice(d, dev);
    }
    static void Ignore(bool) {}

    Hna::VirtualBackend *backend = nullptr;
};

}  // namespace HalynTest
