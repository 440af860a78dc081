// ctest-labels: asan
// The local audio tests through the exported functions, with no connector:
// WAV files made by sox played into the virtual back end's sink, the
// virtual microphone recorded and handed back as an audio buffer.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Sources/HNA/Library/VirtualBackend.h"
#include "HandlerTexts.h"
#include "halyn/halyn.h"
#include "fixtures/http/LoopbackHttpServer.h"
#include "support/ApiMessages.h"
#include "support/PeerProcess.h"
#include "support/Soxi.h"
#include "support/Wait.h"

using namespace HalynApi;
using HalynTest::NextEvent;

namespace {

constexpr int kCompletionCapture = 1;  // AuxBufferAudioCapture
constexpr int kCompletionRender = 2;   // AuxBufferAudioRender

hn_req_base *RenderStart(const char *path, int loop) {
    hn_req_aux_render_audio_start *r = nullptr;
    hn_req_aux_render_audio_start_create(&r);
    HalynTest::SetText(r->sound_file_path, path);
    r->loop = loop;
    return &r->base;
}
template <class TReq>
hn_req_base *Plain(void (*create)(TReq **)) {
    TReq *r = nullptr;
    create(&r);
    return &r->base;
}
hn_req_base *CaptureStart(int loop) {
    hn_req_aux_capture_audio_start *r = nullptr;
    hn_req_aux_capture_audio_start_create(&r);
    r->loop_to_render_device = loop;
    r->duration = 5;  // carried, never consulted
    return &r->base;
}
hn_req_base *Play(int templateFont) {
    hn_req_aux_play_audio_buffer *r = nullptr;
    hn_req_aux_play_audio_buffer_create(&r);
    r->template_font_id = templateFont;
    return &r->base;
}

// Tests send audio-level events all along: the response of the request,
// with the media completions that came before it (other events dropped).
// Null after a failed expectation.
hn_resp_base *Answer(hn_req_base *request, std::vector<int> *completionsBefore = nullptr) {
    EXPECT_EQ(0, hn_issue_request(request));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        hn_message_base *m = nullptr;
        if (hn_get_message(&m) != 0 || !m) {
            usleep(2000);
            continue;
        }
        if (m->type == msg_response) return reinterpret_cast<hn_resp_base *>(m);
        auto *e = reinterpret_cast<hn_evt_base *>(m);
        if (completionsBefore && e->type == evt_media_completion) {
            auto *c = reinterpret_cast<hn_evt_media_completion *>(e);
            EXPECT_EQ(nullptr, c->sessiongroup_handle);
            completionsBefore->push_back(c->media_completion_type);
        }
        hn_destroy_message(m);
    }
    ADD_FAILURE() << "no response";
    return nullptr;
}

HalynTest::Outcome Outcome(hn_req_base *request) {
    hn_resp_base *r = Answer(request);
    if (!r) return {-1, -1, ""};
    HalynTest::Outcome o{r->return_code, r->status_code, r->status_string ? r->status_string : ""};
    hn_destroy_message(&r->message);
    return o;
}

// The next media completion's type; -1 when none came.
int NextCompletion(int boundMs = 10000) {
    hn_evt_base *e = NextEvent(evt_media_completion, boundMs);
    if (!e) return -1;
    auto *c = reinterpret_cast<hn_evt_media_completion *>(e);
    EXPECT_EQ(nullptr, c->sessiongroup_handle);
    int type = c->media_completion_type;
    hn_destroy_message(&e->message);
    return type;
}

double Rms(const std::vector<float> &samples) {
    double sum = 0;
    for (float s : samples) sum += double(s) * s;
    return samples.empty() ? 0.0 : std::sqrt(sum / double(samples.size()));
}

class LocalTests : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = HalynTest::TempPath("localtests");
        HalynTest::RunCommand({"mkdir", "-p", s_dir});
        s_haveSox = HalynTest::HaveProgram("sox");
        if (!s_haveSox) return;
        struct Wav {
            const char *name, *rate, *channels, *seconds;
        } wavs[] = {{"tone32k.wav", "32000", "1", "0.4"}, {"tone16k.wav", "16000", "1", "0.4"},
                    {"tone8k.wav", "8000", "1", "0.4"},   {"long.wav", "32000", "1", "30"},
                    {"tone44k.wav", "44100", "1", "0.4"}, {"stereo.wav", "32000", "2", "0.4"}};
        for (const Wav &w : wavs)
            HalynTest::RunCommand({"sox", "-n", "-r", w.rate, "-b", "16", "-c", w.channels, s_dir + "/" + w.name,
                                   "synth", w.seconds, "sine", "440", "vol", "0.5"});
        HalynTest::RunCommand(
            {"sox", "-n", "-r", "32000", "-b", "16", "-c", "1", s_dir + "/empty.wav", "trim", "0", "0"});
        // Readable WAV files of a sample width the library does not play.
        for (const char *bits : {"8", "24", "32"})
            HalynTest::RunCommand({"sox", "-n", "-r", "16000", "-c", "1", "-b", bits,
                                   s_dir + "/bits" + bits + ".wav", "synth", "0.6", "sine", "440"});
    }
    static void TearDownTestSuite() { HalynTest::RunCommand({"rm", "-rf", s_dir}); }
    void SetUp() override {
        backend = new Hna::VirtualBackend();
        Hna::VirtualBackend::Device speaker, mic;
        speaker.id = 20;
        speaker.name = "Speaker";
        speaker.uid = "spk-uid";
        mic.id = 10;
        mic.name = "Mic";
        mic.uid = "mic-uid";
        backend->AddDevice(Hna::kDirectionRender, speaker);
        backend->AddDevice(Hna::kDirectionCapture, mic);
        backend->SetDefaultDevice(Hna::kDirectionRender, 20);
        backend->SetDefaultDevice(Hna::kDirectionCapture, 10);
        // A 440 Hz tone on the microphone.
        backend->SetCaptureSource([](float *out, uint32_t n, uint64_t offset) {
            for (uint32_t i = 0; i < n; ++i) out[i] = 0.3f * float(std::sin(double(offset + i) * 0.0576));
        });
        Hna::SetBackend(std::unique_ptr<Hna::Backend>(backend));
        ASSERT_EQ(0, hn_initialize());
        backend->StartPaced(960, 20);
    }
    void TearDown() override {
        backend->StopPaced();
        hn_uninitialize();
        Hna::SetBackend(nullptr);
    }
    std::string Wav(const char *name) const { return s_dir + "/" + name; }

    static inline std::string s_dir;
    static inline bool s_haveSox = false;
    Hna::VirtualBackend *backend = nullptr;
};

#define NEED_SOX() \
    if (!s_haveSox) GTEST_SKIP() << "sox not installed"

}  // namespace

TEST_F(LocalTests, RenderStartPlaysTheThreeRatesAndRefusesTheRest) {
    NEED_SOX();
    const std::string emptyPath = InvalidParameter("sound_file_path", HandlerTexts::kReasonMustNotBeEmpty).c_str();
    EXPECT_EQ("Invalid sound_file_path - Must not be empty", emptyPath);
    struct Case {
        const char *file;  // null: the path itself is null
        int status;
        std::string text;
    } refused[] = {
        {"tone44k.wav", 1004, "Invalid Format"},
        {"stereo.wav", 1004, "Invalid Format"},
        {"empty.wav", 1004, "Invalid Format"},
        {"bits8.wav", 1004, "Invalid Format"},
        {"bits24.wav", 1004, "Invalid Format"},
        {"bits32.wav", 1004, "Invalid Format"},
        {"missing.wav", 1043, "Unable to open file"},
        {"", 1008, emptyPath},
        {nullptr, 1008, emptyPath},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.file ? c.file : "NULL");
        std::string path = c.file && *c.file ? Wav(c.file) : "";
        HalynTest::Outcome o = Outcome(RenderStart(c.file ? path.c_str() : nullptr, 0));
        EXPECT_EQ(1, o.returnCode);
        EXPECT_EQ(c.status, o.statusCode);
        EXPECT_EQ(c.text, o.text);
    }
    // Each rate plays out into the sink and ends with a render completion.
    for (const char *file : {"tone32k.wav", "tone16k.wav", "tone8k.wav"}) {
        SCOPED_TRACE(file);
        backend->TakeRendered();
        HalynTest::Outcome o = Outcome(RenderStart(Wav(file).c_str(), 0));
        ASSERT_EQ(0, o.returnCode) << o.text;
        EXPECT_EQ(kCompletionRender, NextCompletion());
        EXPECT_GT(Rms(backend->TakeRendered()), 0.05);
    }
}

// A file played through a voice font: the font's engine builder runs a
// thread of its own, which the shutdown stops with every other thread of the
// library, and the next initialisation has it again.
TEST_F(LocalTests, AFontSessionLeavesNoThreadAfterShutdown) {
    NEED_SOX();
    std::ifstream file(std::string(HALYN_TEST_FIXTURES) + "/voicefont/definition_short.xml");
    std::stringstream font;
    font << file.rdbuf();
    ASSERT_FALSE(font.str().empty());
    auto playWithFont = [&] {
        hn_req_base *r = RenderStart(Wav("tone16k.wav").c_str(), 0);
        HalynTest::SetText(reinterpret_cast<hn_req_aux_render_audio_start *>(r)->font_str, font.str().c_str());
        HalynTest::Outcome o = Outcome(r);
        ASSERT_EQ(0, o.returnCode) << o.text;
        EXPECT_EQ(kCompletionRender, NextCompletion());
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        playWithFont();
        backend->StopPaced();
        ASSERT_EQ(0, hn_uninitialize());
        EXPECT_EQ(0, HalynTest::CountThreadsNamedSettled("Halyn Audio", 0, 3000));
        ASSERT_EQ(0, hn_initialize());
        backend->StartPaced(960, 20);
    }
}

TEST_F(LocalTests, RenderStopEndsALoopedFile) {
    NEED_SOX();
    // Loop 2 loops as 1 does: the 30 s file is still playing when stopped.
    ASSERT_EQ(0, Outcome(RenderStart(Wav("long.wav").c_str(), 2)).returnCode);
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return Rms(backend->TakeRendered()) > 0.05; }));
    EXPECT_EQ(0, Outcome(Plain(&hn_req_aux_render_audio_stop_create)).returnCode);
    EXPECT_EQ(kCompletionRender, NextCompletion());
}

TEST_F(LocalTests, CaptureStopHandsBackTheRecordingAfterItsCompletion) {
    NEED_SOX();
    // Nothing running: no buffer and no event.
    std::vector<int> completions;
    hn_resp_base *base = Answer(Plain(&hn_req_aux_capture_audio_stop_create), &completions);
    ASSERT_NE(nullptr, base);
    EXPECT_TRUE(completions.empty());
    EXPECT_EQ(0, base->return_code);
    EXPECT_EQ(nullptr, reinterpret_cast<hn_resp_aux_capture_audio_stop *>(base)->audio_buffer);
    hn_destroy_message(&base->message);
    // No recording yet to play.
    HalynTest::Outcome early = Outcome(Play(-1));
    EXPECT_EQ(1004, early.statusCode);
    EXPECT_EQ("Invalid State", early.text);

    ASSERT_EQ(0, Outcome(CaptureStart(0)).returnCode);
    usleep(600 * 1000);
    base = Answer(Plain(&hn_req_aux_capture_audio_stop_create), &completions);
    ASSERT_NE(nullptr, base);
    EXPECT_EQ(std::vector<int>{kCompletionCapture}, completions);
    auto *stop = reinterpret_cast<hn_resp_aux_capture_audio_stop *>(base);
    ASSERT_NE(nullptr, stop->audio_buffer);
    void *copy = hn_copy_audioBuffer(stop->audio_buffer);
    hn_destroy_message(&base->message);  // the response takes its own handle with it
    ASSERT_NE(nullptr, copy);
    EXPECT_GT(hn_get_audioBuffer_duration(copy), 0.3);
    std::string wav = HalynTest::TempPath("recording.wav");
    ASSERT_EQ(0, hn_export_audioBuffer_to_wav_file(copy, wav.c_str()));
    hn_free_audioBuffer(&copy);
    EXPECT_EQ(nullptr, copy);
    EXPECT_EQ("1", HalynTest::Soxi("-c", wav));
    EXPECT_EQ("16", HalynTest::Soxi("-b", wav));
    unlink(wav.c_str());
}

TEST_F(LocalTests, ABufferCaptureIsPlayedBack) {
    ASSERT_EQ(0, Outcome(Plain(&hn_req_aux_start_buffer_capture_create)).returnCode);
    usleep(400 * 1000);
    std::vector<int> completions;
    hn_resp_base *base = Answer(Plain(&hn_req_aux_capture_audio_stop_create), &completions);
    ASSERT_NE(nullptr, base);
    EXPECT_EQ(std::vector<int>{kCompletionCapture}, completions);
    EXPECT_NE(nullptr, reinterpret_cast<hn_resp_aux_capture_audio_stop *>(base)->audio_buffer);
    hn_destroy_message(&base->message);
    // -1 asks for no template font, so no account is needed.
    backend->TakeRendered();
    ASSERT_EQ(0, Outcome(Play(-1)).returnCode);
    EXPECT_EQ(kCompletionRender, NextCompletion());
    EXPECT_GT(Rms(backend->TakeRendered()), 0.01);
}
