// The local audio tests: each runs on a local voice processor of its own
// behind a proxy. The test lists keep the order tests were started in, and
// each entry remembers whether it was told to stop, so that modify and stop
// act on the newest and the oldest test still running.
#include "halyn.client/LocalMachine.h"

#include "halyn.client/HandledObjectBroker.h"
#include "halyn.client/RealtimeApartmentPool.h"
#include "halyn.media/BufferDevices.h"
#include "halyn.system/Errors.h"
#include "halyn.system/Log.h"

using HalynCore::MediaFormat;
using HalynMedia::AudioConfigurationUpdate;
using HalynMedia::AudioConfManagerProxy;
using HalynMedia::AudioConfManagerProxyPtr;
using HalynMedia::CaptureDeviceId;
using HalynMedia::CircularMediaBuffer;
using HalynMedia::CircularMediaBufferPtr;
using HalynMedia::DeviceId;
using HalynMedia::RenderDeviceId;
using HalynMedia::VoiceFontTransform;
using HalynSystem::ArRpc;
using HalynSystem::ArRpcV;
using HalynSystem::AsyncCallbackAdapter;
using HalynSystem::MethodResult;
using HalynSystem::TimeSpan;
using HalynSystem::VoidMethodResult;

namespace HalynClient {

namespace {

// The request slot holds the test's proxy, so a completion handler can get from the inner call's
// state to both the waiting caller and the proxy that End has to be called on.
typedef ArRpcV<LocalVoiceProcessorProxyPtr> TestResult;
// A capture stop needs a response slot as well, because EndStop hands back the recorded buffer and
// EndCaptureAudioStop passes it on.
typedef ArRpc<LocalVoiceProcessorProxyPtr, CircularMediaBufferPtr> CaptureStopResult;

// Uncompressed 16-bit mono at 32000 samples a second, so one second of audio takes 32000 x 2 =
// 64000 bytes.
const MediaFormat kCaptureFormat(HalynCore::CodecTypeNone, 32000, 16, 1);
// Both limits are lengths of time. At kCaptureFormat the 30 seconds come to 1,920,000 bytes and
// the 600 seconds below to 38,400,000 bytes.
constexpr int64_t kCaptureTestSeconds = 30;
constexpr int64_t kBufferCaptureSeconds = 600;
// Render tests and buffer plays report at this rate, capture tests at 1.
const HalynMedia::AudioEventFrequency kTestFrequency = HalynMedia::AudioEventFrequencyFiveHz;
const HalynMedia::AudioEventFrequency kCaptureTestFrequency = HalynMedia::AudioEventFrequency(1);

// The font of a render test: font id 1 even without a definition.
VoiceFontTransform RenderFont(const HalynSystem::String &definition) {
    return VoiceFontTransform(definition, HalynSystem::String(), 1);
}

// Copies the proxies in the order the tests were started. Entries already told to stop are
// included until their removal, so the result can be longer than the list of tests that Oldest and
// Newest would still choose from.
template <class Tests>
HalynSystem::Vector<LocalVoiceProcessorProxyPtr> ProxiesOf(const Tests &tests) {
    HalynSystem::Vector<LocalVoiceProcessorProxyPtr> out;
    for (const auto &t : tests) out.push_back(t.proxy);
    return out;
}

// Removes the one entry with this proxy and does nothing when there is none, so a second removal
// of the same test does no harm.
template <class Tests>
void Erase(Tests &tests, const LocalVoiceProcessorProxyPtr &proxy) {
    for (size_t i = 0; i < tests.size(); ++i)
        if (tests[i].proxy == proxy) {
            // The erase shifts the later entries down and ends the validity of the loop's
            // position, so the function returns at once.
            tests.erase(tests.begin() + i);
            return;
        }
}

// Asks each test not yet told to stop; its proxy is the stop's state, as no
// caller waits for it.
template <class Tests>
void StopAll(Tests &tests, LocalMachine *machine, void (LocalMachine::*done)(const HalynSystem::AsyncResultPtr &)) {
    for (auto &t : tests) {
        if (t.stopRequested) continue;
        // Marked before the call goes out, so that a further StopAll, Oldest or Newest passes over
        // this test while its stop is still under way.
        t.stopRequested = true;
        t.proxy->BeginStop(AsyncCallbackAdapter<LocalMachine>::Create(machine, done), LocalMachine::StatePtr(t.proxy));
    }
}

// Ends a stop that StopAll began; the proxy, null when the state is not one.
LocalVoiceProcessorProxyPtr EndUnwaitedStop(const HalynSystem::AsyncResultPtr &inner, const char *kind) {
    LocalVoiceProcessorProxyPtr proxy(dynamic_cast<LocalVoiceProcessorProxy *>(inner->GetState().Get()));
    // The null pointer also tells OnInternalCaptureStopCompleted that there is no test to take off
    // the list.
    if (!proxy) return proxy;
    // EndStop turns any failure into success; only a refused call shows.
    if (inner->End()) HN_LOG_WARNING("Stopping a " << kind << " test failed vmr.GetResult()=" << inner->End());
    proxy->EndStop(inner);
    return proxy;
}

// Completes the outer result of a call on a test's proxy with what end (the
// proxy's End call) gives back.
template <class End>
void FinishTestCall(const HalynSystem::AsyncResultPtr &inner, End end) {
    // The state is the TestResult that the Begin method gave to the proxy call. With any other
    // state there is no caller to answer, so the handler gives up after the check.
    TestResult *result = dynamic_cast<TestResult *>(inner->GetState().Get());
    if (!HN_CHECK(result != nullptr, "ar != NULL")) return;
    // Takes a reference of its own, so that the result outlives the End call and the completion
    // below.
    HalynSystem::AsyncResultPtr hold(result);
    // The End call runs before the outer result completes. A start handler that removes a failed
    // test does so in here, so the caller hears of the failure when the test is already off the
    // list.
    auto outcome = end(result->GetRequest());
    if (outcome.Failed())
        result->SetException(outcome.GetError(), false);
    else
        result->SetComplete(false);
}

}  // namespace

// The processor behind the new proxy lives in an apartment chosen by the pool at this moment, so
// two tests need not share one.
LocalVoiceProcessorProxyPtr LocalMachine::NewProxy() const {
    return LocalVoiceProcessorProxy::Create(RealtimeApartmentPool::GetInstance()->GetApartmentId());
}

// A manager for a single test. Settings applied to it, such as a buffer in place of a device,
// leave the shared m_audioManager alone.
AudioConfManagerProxyPtr LocalMachine::NewManager() const {
    return AudioConfManagerProxy::Create(RealtimeApartmentPool::GetInstance()->GetApartmentId());
}

HalynSystem::Vector<LocalVoiceProcessorProxyPtr> LocalMachine::GetRenderTestProxies() const {
    return ProxiesOf(m_renderTests);
}

HalynSystem::Vector<LocalVoiceProcessorProxyPtr> LocalMachine::GetCaptureTestProxies() const {
    return ProxiesOf(m_captureTests);
}

// The first entry in start order that was not told to stop, or null. With A stopping and B and C
// running it gives B, where Newest gives C. The pointer leads into the vector, so it must not be
// kept across an added or removed test.
LocalMachine::Test *LocalMachine::Oldest(Tests &tests) {
    for (Test &t : tests)
        if (!t.stopRequested) return &t;
    return nullptr;
}

// The same search from the back. Counting i down from size to 1 and reading i - 1 keeps the
// unsigned index from wrapping on an empty list.
LocalMachine::Test *LocalMachine::Newest(Tests &tests) {
    for (size_t i = tests.size(); i > 0; --i)
        if (!tests[i - 1].stopRequested) return &tests[i - 1];
    return nullptr;
}

// Adds or removes the listeners for one test. The audio events are chosen by the flags, while the
// device state listener goes with every call, so a removal must pass the same flags as the
// matching add or an audio listener stays behind.
void LocalMachine::BindLocalVoiceProcessor(const LocalVoiceProcessorProxyPtr &proxy, bool bind, bool capture,
                                           bool render) {
    if (!proxy) return;
    if (bind) {
        if (capture)
            proxy->_EventAudioCaptured().AddEventListener(&LocalMachine::LocalVoiceProcessorAudioCaptured, this);
        if (render)
            proxy->_EventAudioRendered().AddEventListener(&LocalMachine::LocalVoiceProcessorAudioRendered, this);
        proxy->_EventCaptureDeviceStateChanged().AddEventListener(
            &LocalMachine::LocalVoiceProcessorCaptureDeviceStateChanged, this);
        return;
    }
    if (capture)
        proxy->_EventAudioCaptured().RemoveEventListener(&LocalMachine::LocalVoiceProcessorAudioCaptured, this);
    if (render) proxy->_EventAudioRendered().RemoveEventListener(&LocalMachine::LocalVoiceProcessorAudioRendered, this);
    proxy->_EventCaptureDeviceStateChanged().RemoveEventListener(
        &LocalMachine::LocalVoiceProcessorCaptureDeviceStateChanged, this);
}

// Listens to rendered audio only. Adding puts the test at the back, which is what makes the vector
// a record of start order.
void LocalMachine::AddRenderProxy(const Test &test) {
    BindLocalVoiceProcessor(test.proxy, true, false, true);
    m_renderTests.push_back(test);
}

// The counterpart of AddRenderProxy, with the same flags. It is reached after a failed start and
// when the device state turns to stopped, and the listeners go even if the entry has already left
// the list.
void LocalMachine::RemoveRenderProxy(const LocalVoiceProcessorProxyPtr &proxy) {
    BindLocalVoiceProcessor(proxy, false, false, true);
    Erase(m_renderTests, proxy);
}

// Like AddRenderProxy but for captured audio. Entries leave this list when a start fails or a stop
// completes.
void LocalMachine::AddCaptureProxy(const Test &test) {
    BindLocalVoiceProcessor(test.proxy, true, true, false);
    m_captureTests.push_back(test);
}

void LocalMachine::RemoveCaptureProxy(const LocalVoiceProcessorProxyPtr &proxy) {
    BindLocalVoiceProcessor(proxy, false, true, false);
    Erase(m_captureTests, proxy);
}

// ---- events of the tests -----------------------------------------------------

void LocalMachine::LocalVoiceProcessorAudioCaptured(const LocalVoiceProcessorProxy::AudioEvent::args_t &args) {
    // Passes the event on with the machine as sender, so listeners see one source whichever test
    // the audio came from.
    m_eventAudioCaptured.RaiseEvent(LocalMachinePtr(this), args.GetArgs());
}

void LocalMachine::LocalVoiceProcessorAudioRendered(const LocalVoiceProcessorProxy::AudioEvent::args_t &args) {
    m_eventAudioRendered.RaiseEvent(LocalMachinePtr(this), args.GetArgs());
}

void LocalMachine::LocalVoiceProcessorCaptureDeviceStateChanged(
    const LocalVoiceProcessorProxy::StateEvent::args_t &args) {
    // Other states and events without arguments are ignored; a stopped capture device is the
    // signal that the played audio has ended.
    if (!args.GetArgs() || args.GetArgs()->GetState() != kCaptureDeviceStateStopped) return;
    // A reference held here keeps the proxy alive while its listeners and its list entry are being
    // removed.
    LocalVoiceProcessorProxyPtr proxy = args.GetSender();
    m_eventRenderStopped.RaiseEvent(LocalMachinePtr(this), false);
    RemoveRenderProxy(proxy);
}

// ---- render test -------------------------------------------------------------

LocalMachine::BeginResult LocalMachine::BeginRenderAudioStart(const HalynSystem::FilePath &file, bool loop,
                                                              const HalynSystem::String &fontDefinition,
                                                              const AsyncCallbackPtr &callback, const StatePtr &state) {
    // The file is loaded and checked before any running test is touched, so a bad path or format
    // leaves the current render test playing.
    auto loaded = HalynMedia::LoadFile(file);
    if (loaded.Failed()) return BeginResult::FromError(loaded.GetError());
    CircularMediaBufferPtr buffer = loaded.GetValue();
    if (!buffer || buffer->GetTotalBytes() == 0) return BeginResult::FromError(HalynSystem::kErrorNotParsed);
    const MediaFormat format = buffer->GetMediaFormat();
    const uint32_t rate = format.GetSamplesPerSecond();
    // Accepts 16-bit mono at 32000, 16000 or 8000 samples a second. A stereo file at 16000, for
    // instance, is refused with kErrorNotParsed like an empty one.
    if (format.GetBitsPerChannel() != 16 || format.GetChannelsPerSample() != 1 ||
        (rate != 32000 && rate != 16000 && rate != 8000))
        return BeginResult::FromError(HalynSystem::kErrorNotParsed);

    StopAll(m_renderTests, this, &LocalMachine::OnRenderTestStopped);

    // The entry keeps the manager proxy as well. BeginStart passes on just the manager's service
    // id, so without the entry nothing here would hold the manager after this method returns.
    Test test{NewProxy(), NewManager(), false};
    AudioConfigurationUpdate captureUpdate;
    const HalynSystem::String path = file.GetValue();
    // The file takes the place of a microphone: the test's own manager captures from the buffer,
    // and the shared manager renders the result on the user's device.
    captureUpdate.SetCaptureDeviceId(
        CaptureDeviceId(DeviceId(path, path), HalynMedia::CreateBufferCaptureDeviceFactory(buffer)));
    // Gain control is off, so the file is not levelled like live speech; the capture test below
    // turns it on.
    captureUpdate.SetAutomaticGainControlEnabled(false);
    auto result = TestResult::Create(test.proxy, callback, state);
    test.proxy->BeginStart(
        format, m_audioManager, test.manager, AudioConfigurationUpdate(), captureUpdate, m_vadConfiguration,
        kTestFrequency, RenderFont(fontDefinition), loop, HalynCore::ChannelAudioEffectProperties(),
        AsyncCallbackAdapter<LocalMachine>::Create(this, &LocalMachine::OnRenderStartCompleted), StatePtr(result));
    AddRenderProxy(test);
    return AsyncResultPtr(result);
}

// Ends the stop but leaves the entry in m_renderTests. It goes when the proxy reports the capture
// device as stopped.
void LocalMachine::OnRenderTestStopped(const AsyncResultPtr &inner) { EndUnwaitedStop(inner, "render"); }

// Completes starts from BeginRenderAudioStart and from BeginStartBufferPlay, which differ in the
// source of the audio and the font but not in how they end.
void LocalMachine::OnRenderStartCompleted(const AsyncResultPtr &inner) {
    FinishTestCall(inner, [&](const LocalVoiceProcessorProxyPtr &proxy) {
        VoidMethodResult started = proxy->EndStart(inner);
        // A test that did not start will not report a stopped device, so it has to be taken off
        // the list here.
        if (started.Failed()) RemoveRenderProxy(proxy);
        return started;
    });
}

VoidMethodResult LocalMachine::EndRenderAudioStart(const AsyncResultPtr &result) { return EndPlain(result); }

LocalMachine::BeginResult LocalMachine::BeginRenderAudioModify(const HalynSystem::String &fontDefinition,
                                                               const AsyncCallbackPtr &callback,
                                                               const StatePtr &state) {
    // With a new test starting while an older one is still stopping, the font change belongs to
    // the one started last.
    Test *target = Newest(m_renderTests);
    if (!target) return Deferred(callback, state);
    auto result = TestResult::Create(target->proxy, callback, state);
    // An empty definition sends a default transform, which removes the earlier font, and not
    // RenderFont, which would send font id 1.
    target->proxy->BeginUpdateVoiceFont(
        fontDefinition.empty() ? VoiceFontTransform() : RenderFont(fontDefinition),
        AsyncCallbackAdapter<LocalMachine>::Create(this, &LocalMachine::OnRenderModifyCompleted), StatePtr(result));
    return AsyncResultPtr(result);
}

void LocalMachine::OnRenderModifyCompleted(const AsyncResultPtr &inner) {
    FinishTestCall(inner, [&](const LocalVoiceProcessorProxyPtr &proxy) { return proxy->EndUpdateVoiceFont(inner); });
}

VoidMethodResult LocalMachine::EndRenderAudioModify(const AsyncResultPtr &result) { return EndPlain(result); }

LocalMachine::BeginResult LocalMachine::BeginRenderAudioStop(const AsyncCallbackPtr &callback, const StatePtr &state) {
    // Repeated stops work through the tests in start order: with two running, the first call stops
    // the older and the second call the newer.
    Test *target = Oldest(m_renderTests);
    if (!target) return Deferred(callback, state);
    target->stopRequested = true;
    auto result = TestResult::Create(target->proxy, callback, state);
    target->proxy->BeginStop(AsyncCallbackAdapter<LocalMachine>::Create(this, &LocalMachine::OnRenderStopCompleted),
                             StatePtr(result));
    return AsyncResultPtr(result);
}

// As with OnRenderTestStopped, the entry stays until the device state event removes it.
void LocalMachine::OnRenderStopCompleted(const AsyncResultPtr &inner) {
    FinishTestCall(inner, [&](const LocalVoiceProcessorProxyPtr &proxy) { return proxy->EndStop(inner); });
}

VoidMethodResult LocalMachine::EndRenderAudioStop(const AsyncResultPtr &result) { return EndPlain(result); }

// ---- capture test ------------------------------------------------------------

void LocalMachine::StopCaptureTests() { StopAll(m_captureTests, this, &LocalMachine::OnInternalCaptureStopCompleted); }

// Unlike a render test, a capture test is taken off the list as soon as its stop has ended.
void LocalMachine::OnInternalCaptureStopCompleted(const AsyncResultPtr &inner) {
    LocalVoiceProcessorProxyPtr proxy = EndUnwaitedStop(inner, "capture");
    if (proxy) RemoveCaptureProxy(proxy);
}

// Captures from the shared manager's device, so the user's own settings apply. The sound goes
// either to the real render device or into a buffer that BeginCaptureAudioStop's caller gets from
// the stop.
LocalMachine::BeginResult LocalMachine::BeginCaptureAudioStart(bool loopToRenderDevice,
                                                               const AsyncCallbackPtr &callback,
                                                               const StatePtr &state) {
    StopCaptureTests();
    Test test{NewProxy(), AudioConfManagerProxyPtr(), false};
    AudioConfigurationUpdate renderUpdate;
    AudioConfManagerProxyPtr render = m_audioManager;
    // Without loopback the render side needs a manager of its own, or the buffer device would
    // replace the user's speakers in the shared manager. With loopback the entry's manager stays
    // null.
    if (!loopToRenderDevice) {
        test.manager = NewManager();
        render = test.manager;
        renderUpdate.SetRenderDeviceId(
            RenderDeviceId(DeviceId(), HalynMedia::CreateBufferRenderDeviceFactory(
                                           CircularMediaBuffer::Create(TimeSpan::FromSeconds(kCaptureTestSeconds)))));
    }
    AudioConfigurationUpdate captureUpdate;
    captureUpdate.SetAutomaticGainControlEnabled(true);
    auto result = TestResult::Create(test.proxy, callback, state);
    test.proxy->BeginStart(kCaptureFormat, render, m_audioManager, renderUpdate, captureUpdate, m_vadConfiguration,
                           kCaptureTestFrequency, VoiceFontTransform(), true, HalynCore::ChannelAudioEffectProperties(),
                           AsyncCallbackAdapter<LocalMachine>::Create(this, &LocalMachine::OnCaptureStartCompleted),
                           StatePtr(result));
    AddCaptureProxy(test);
    return AsyncResultPtr(result);
}

void LocalMachine::OnCaptureStartCompleted(const AsyncResultPtr &inner) {
    FinishTestCall(inner, [&](const LocalVoiceProcessorProxyPtr &proxy) {
        VoidMethodResult started = proxy->EndStart(inner);
        if (started.Failed()) RemoveCaptureProxy(proxy);
        return started;
    });
}

VoidMethodResult LocalMachine::EndCaptureAudioStart(const AsyncResultPtr &result) { return EndPlain(result); }

LocalMachine::BeginResult LocalMachine::BeginCaptureAudioStop(const AsyncCallbackPtr &callback, const StatePtr &state) {
    // The oldest capture test still running is stopped, and the null case is answered by Deferred
    // and not by an error.
    Test *target = Oldest(m_captureTests);
    if (!target) return Deferred(callback, state);
    target->stopRequested = true;
    auto result = CaptureStopResult::Create(target->proxy, callback, state);
    target->proxy->BeginStop(AsyncCallbackAdapter<LocalMachine>::Create(this, &LocalMachine::OnCaptureStopCompleted),
                             StatePtr(result));
    return AsyncResultPtr(result);
}

void LocalMachine::OnCaptureStopCompleted(const AsyncResultPtr &inner) {
    CaptureStopResult *result = dynamic_cast<CaptureStopResult *>(inner->GetState().Get());
    if (!HN_CHECK(result != nullptr, "ar != NULL")) return;
    AsyncResultPtr hold(result);
    LocalVoiceProcessorProxyPtr proxy = result->GetRequest();
    auto stopped = proxy->EndStop(inner);
    // The test leaves the list before the caller's result completes, so a capture started from the
    // callback does not find it there.
    RemoveCaptureProxy(proxy);
    if (stopped.Failed()) {
        result->SetException(stopped.GetError(), false);
        return;
    }
    result->SetResponse(stopped.GetValue());
    result->SetComplete(false);
}

// A null result is an invalid argument. A result of another type, such as one that carries no
// recording, gives an empty buffer pointer and not an error.
MethodResult<CircularMediaBufferPtr> LocalMachine::EndCaptureAudioStop(const AsyncResultPtr &result) {
    if (!HN_CHECK(!result.IsNull(), "!ar.IsNull()"))
        return MethodResult<CircularMediaBufferPtr>::FromError(HalynSystem::kErrorInvalidArgument);
    if (result->End()) HN_LOG_ERROR("Capture stop failed vr.GetResult()=" << result->End());
    CaptureStopResult *stop = dynamic_cast<CaptureStopResult *>(result.Get());
    if (!stop) return CircularMediaBufferPtr();
    if (stop->End()) return MethodResult<CircularMediaBufferPtr>::FromError(stop->End());
    return stop->GetResponse();
}

// ---- buffer capture and play -------------------------------------------------

LocalMachine::BeginResult LocalMachine::BeginStartBufferCapture(const AsyncCallbackPtr &callback,
                                                                const StatePtr &state) {
    StopCaptureTests();
    // The new buffer replaces the last recording at once, before the start is known to succeed.
    // The member and the buffer device share it, and BeginStartBufferPlay reads it from the
    // member.
    m_recordedBuffer = CircularMediaBuffer::Create(TimeSpan::FromSeconds(kBufferCaptureSeconds));
    Test test{NewProxy(), NewManager(), false};
    AudioConfigurationUpdate renderUpdate;
    renderUpdate.SetRenderDeviceId(
        RenderDeviceId(DeviceId(), HalynMedia::CreateBufferRenderDeviceFactory(m_recordedBuffer)));
    auto result = TestResult::Create(test.proxy, callback, state);
    test.proxy->BeginStart(
        kCaptureFormat, test.manager, m_audioManager, renderUpdate, AudioConfigurationUpdate(), m_vadConfiguration,
        kTestFrequency, VoiceFontTransform(), false, HalynCore::ChannelAudioEffectProperties(),
        AsyncCallbackAdapter<LocalMachine>::Create(this, &LocalMachine::OnBufferCaptureStartCompleted),
        StatePtr(result));
    AddCaptureProxy(test);
    return AsyncResultPtr(result);
}

void LocalMachine::OnBufferCaptureStartCompleted(const AsyncResultPtr &inner) {
    FinishTestCall(inner, [&](const LocalVoiceProcessorProxyPtr &proxy) {
        VoidMethodResult started = proxy->EndStart(inner);
        if (started.Failed()) {
            // Dropping the buffer makes a later BeginStartBufferPlay fail with kErrorInvalidState
            // instead of playing an empty recording.
            m_recordedBuffer = nullptr;
            // A proxy left in the list would be stopped and reported forever.
            RemoveCaptureProxy(proxy);
        }
        return started;
    });
}

VoidMethodResult LocalMachine::EndStartBufferCapture(const AsyncResultPtr &result) { return EndPlain(result); }

// Plays the recording through the shared render manager, with the test's own manager capturing
// from the buffer. Font id 0 means no template font, and then neither the account nor the delta is
// looked at.
LocalMachine::BeginResult LocalMachine::BeginStartBufferPlay(const HalynSystem::String &accountHandle,
                                                             const HalynSystem::String &fontDelta,
                                                             uint32_t templateFontId, const AsyncCallbackPtr &callback,
                                                             const StatePtr &state) {
    // Null means that no buffer capture was started or that the last one failed to start.
    if (!m_recordedBuffer) return BeginResult::FromError(HalynSystem::kErrorInvalidState);
    VoiceFontTransform font;
    if (templateFontId != 0) {
        // The account's template fonts live in its broker: logged in only.
        HandledObjectBroker *broker = HandledObjectBroker::GetInstance();
        HandledObjectPtr found = broker ? broker->GetObject(ObjectHandle(accountHandle)) : HandledObjectPtr();
        LoginContext *login = dynamic_cast<LoginContext *>(found.Get());
        if (login == nullptr || login->GetLoginState() != LoginStateLoggedIn)
            return BeginResult::FromError(HalynSystem::kErrorNotFound);
        font = login->GetTemplateFont(templateFontId);
        // The delta is applied to this local transform, which then goes into the start call.
        font.SetDelta(fontDelta);
    }
    // A recording without audio would have no end to report, so the stopped event is raised
    // directly and no test is created. The font was checked first, so an unknown account still
    // fails here.
    if (m_recordedBuffer->GetTotalBytes() == 0) {
        m_eventRenderStopped.RaiseEvent(LocalMachinePtr(this), false);
        return Deferred(callback, state);
    }
    Test test{NewProxy(), NewManager(), false};
    AudioConfigurationUpdate captureUpdate;
    captureUpdate.SetCaptureDeviceId(
        CaptureDeviceId(DeviceId(), HalynMedia::CreateBufferCaptureDeviceFactory(m_recordedBuffer)));
    auto result = TestResult::Create(test.proxy, callback, state);
    // The recording is played in the format it was stored in, and once, as loop is false.
    test.proxy->BeginStart(
        m_recordedBuffer->GetMediaFormat(), m_audioManager, test.manager, AudioConfigurationUpdate(), captureUpdate,
        m_vadConfiguration, kTestFrequency, font, false, HalynCore::ChannelAudioEffectProperties(),
        AsyncCallbackAdapter<LocalMachine>::Create(this, &LocalMachine::OnRenderStartCompleted), StatePtr(result));
    AddRenderProxy(test);
    return AsyncResultPtr(result);
}

VoidMethodResult LocalMachine::EndStartBufferPlay(const AsyncResultPtr &result) { return EndPlain(result); }

}  // namespace HalynClient
