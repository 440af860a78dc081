// One smoke run of the local tests on ALSA itself, with "default" made the
// "null" PCM by a private .asoundrc: the device list answers with the system
// default current, and a file plays out to its media completion. (No
// microphone test: the null PCM never blocks, so capture would spin.)
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "Audio/Sources/HNA/Library/HnaBackend.h"
#include "halyn/halyn.h"
#include "support/ApiMessages.h"
#include "support/PeerProcess.h"

namespace {

class LocalTestOnAlsa : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HalynTest::HaveProgram("sox")) GTEST_SKIP() << "sox not installed";
        home = HalynTest::TempPath("alsanull");
        mkdir(home.c_str(), 0700);
        std::ofstream(home + "/.asoundrc") << "pcm.!default {\n  type null\n}\n";
        wav = home + "/tone.wav";
        ASSERT_EQ(0, HalynTest::RunCommand(
                         {"sox", "-n", "-r", "16000", "-b", "16", "-c", "1", wav, "synth", "0.3", "sine", "440"}));
        const char *was = getenv("HOME");
        oldHome = was ? was : "";
        // Before any library thread runs.
        setenv("HOME", home.c_str(), 1);
        Hna::SetBackend(Hna::CreateAlsaBackend());
        ASSERT_EQ(0, hn_initialize());
        started = true;
    }
    void TearDown() override {
        if (started) hn_uninitialize();
        Hna::SetBackend(nullptr);
        if (!home.empty()) {
            setenv("HOME", oldHome.c_str(), 1);
            std::remove(wav.c_str());
            std::remove((home + "/.asoundrc").c_str());
            rmdir(home.c_str());
        }
    }
    std::string home, oldHome, wav;
    bool started = false;
};

}  // namespace

TEST_F(LocalTestOnAlsa, ListsTheDefaultAndPlaysAFileOut) {
    hn_req_aux_get_render_devices *list = nullptr;
    hn_req_aux_get_render_devices_create(&list);
    hn_resp_base *base = HalynTest::AnswerOf(&list->base);
    ASSERT_NE(nullptr, base);
    auto *devices = reinterpret_cast<hn_resp_aux_get_render_devices *>(base);
    ASSERT_NE(nullptr, devices->current_render_device);
    EXPECT_EQ(device_type_default_system_device, devices->current_render_device->type);
    hn_destroy_message(&base->message);

    hn_req_aux_render_audio_start *play = nullptr;
    hn_req_aux_render_audio_start_create(&play);
    HalynTest::SetText(play->sound_file_path, wav.c_str());
    ASSERT_EQ(0, hn_issue_request(&play->base));
    // The response, then the end of the file (level events on the way).
    hn_evt_base *done = HalynTest::NextEvent(evt_media_completion, 10000);
    ASSERT_NE(nullptr, done);
    EXPECT_EQ(2, reinterpret_cast<hn_evt_media_completion *>(done)->media_completion_type);
    hn_destroy_message(&done->message);
}
