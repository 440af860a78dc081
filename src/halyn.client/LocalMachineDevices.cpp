// Device policies, their resolution, and hot plug.
#include "halyn.client/LocalMachine.h"

#include "halyn.media.hna/HnaDevices.h"
#include "halyn.system/Errors.h"
#include "halyn.system/Log.h"

using HalynMedia::CaptureDeviceId;
using HalynMedia::DeviceFactoryPtr;
using HalynMedia::DeviceId;
using HalynMedia::RenderDeviceId;
using HalynSystem::AsyncCallbackAdapter;
using HalynSystem::AsyncResult;
using HalynSystem::TimeSpan;
using HalynSystem::VoidMethodResult;

namespace HalynClient {

namespace {

// A burst of device notifications gives one check this long after the last.
constexpr int64_t kDeviceChangeDebounceMs = 250;
// Default queries slower than this count as slow.
constexpr int64_t kSlowQueryMs = 49;
constexpr uint32_t kSlowChecksDisable = 4294967295u;

DeviceFactoryPtr Factory() { return HalynMediaHna::GetDeviceFactory(); }

bool Listed(const HalynMedia::DeviceIdList &list, const DeviceId &id) {
    for (const DeviceId &d : list)
        if (d == id) return true;
    return false;
}

// An empty answer is an empty id without a factory.
template <class TId>
TId Bound(const DeviceId &id, const DeviceFactoryPtr &factory) {
    return id.IsEmpty() ? TId() : TId(id, factory);
}

}  // namespace

void LocalMachine::BindApartmentAndTimers(bool bind) {
    if (bind) {
        if (m_apartment) {
            m_apartment->_EventDeviceAdded().AddEventListener(&LocalMachine::OnDeviceAdded, this);
            m_apartment->_EventDeviceRemoved().AddEventListener(&LocalMachine::OnDeviceRemoved, this);
        }
        m_deviceChangeTimer->EventTimerExpired().AddEventListener(&LocalMachine::OnDeviceChangeTimerExpired, this);
        m_devicePollingTimer->EventTimerExpired().AddEventListener(&LocalMachine::OnDevicePollingTimerExpired, this);
        m_pollingListened = true;
        return;
    }
    if (m_apartment) {
        m_apartment->_EventDeviceAdded().RemoveEventListener(&LocalMachine::OnDeviceAdded, this);
        m_apartment->_EventDeviceRemoved().RemoveEventListener(&LocalMachine::OnDeviceRemoved, this);
    }
    m_deviceChangeTimer->Stop();
    m_deviceChangeTimer->EventTimerExpired().RemoveEventListener(&LocalMachine::OnDeviceChangeTimerExpired, this);
    if (m_pollingListened)
        m_devicePollingTimer->EventTimerExpired().RemoveEventListener(&LocalMachine::OnDevicePollingTimerExpired, this);
    m_devicePollingTimer->Stop();
    m_pollingListened = false;
}

// ---- policies ------------------------------------------------------------------

HalynSystem::Vector<RenderDeviceSelectionPolicy> LocalMachine::GetRenderDevicePolicies() const {
    DeviceFactoryPtr factory = Factory();
    HalynSystem::Vector<RenderDeviceSelectionPolicy> out;
    for (const DeviceId &d : factory->GetRenderDeviceNames())
        out.push_back(RenderDeviceSelectionPolicy(DeviceSelectionPolicySpecificDevice, RenderDeviceId(d, factory)));
    out.push_back(RenderDeviceSelectionPolicy(DeviceSelectionPolicyDefaultSystemDevice, RenderDeviceId()));
    out.push_back(RenderDeviceSelectionPolicy(DeviceSelectionPolicyDefaultCommunicationDevice, RenderDeviceId()));
    out.push_back(RenderDeviceSelectionPolicy(DeviceSelectionPolicyNoDevice, RenderDeviceId()));
    return out;
}

HalynSystem::Vector<CaptureDeviceSelectionPolicy> LocalMachine::GetCaptureDevicePolicies() const {
    DeviceFactoryPtr factory = Factory();
    HalynSystem::Vector<CaptureDeviceSelectionPolicy> out;
    for (const DeviceId &d : factory->GetCaptureDeviceNames())
        out.push_back(CaptureDeviceSelectionPolicy(DeviceSelectionPolicySpecificDevice, CaptureDeviceId(d, factory)));
    out.push_back(CaptureDeviceSelectionPolicy(DeviceSelectionPolicyDefaultSystemDevice, CaptureDeviceId()));
    out.push_back(CaptureDeviceSelectionPolicy(DeviceSelectionPolicyDefaultCommunicationDevice, CaptureDeviceId()));
    out.push_back(CaptureDeviceSelectionPolicy(DeviceSelectionPolicyNoDevice, CaptureDeviceId()));
    return out;
}

RenderDeviceId LocalMachine::GetSelectedRenderDeviceId() const {
    const uint32_t type = m_renderSelectionPolicy.GetType();
    if (!HN_CHECK(type <= DeviceSelectionPolicyMax,
                  "m_renderSelectionPolicy.GetType() <= DeviceSelectionPolicyMax && "
                  "m_renderSelectionPolicy.GetType() >= DeviceSelectionPolicyMin"))
        return RenderDeviceId();
    DeviceFactoryPtr factory = Factory();
    switch (type) {
    case DeviceSelectionPolicySpecificDevice:
        return m_renderSelectionPolicy.GetDeviceId();
    case DeviceSelectionPolicyDefaultSystemDevice:
        return Bound<RenderDeviceId>(factory->GetDefaultSystemRenderDevice(), factory);
    case DeviceSelectionPolicyDefaultCommunicationDevice:
        return Bound<RenderDeviceId>(factory->GetDefaultCommunicationRenderDevice(), factory);
    default:
        return RenderDeviceId();
    }
}

CaptureDeviceId LocalMachine::GetSelectedCaptureDeviceId() {
    const uint32_t type = m_captureSelectionPolicy.GetType();
    if (!HN_CHECK(type <= DeviceSelectionPolicyMax,
                  "m_captureSelectionPolicy.GetType() <= DeviceSelectionPolicyMax && "
                  "m_captureSelectionPolicy.GetType() >= DeviceSelectionPolicyMin"))
        return CaptureDeviceId();
    DeviceFactoryPtr factory = Factory();
    switch (type) {
    case DeviceSelectionPolicySpecificDevice: {
        auto found = factory->GetCaptureDeviceId(m_captureSelectionPolicy.GetDeviceId().GetId().GetDisplayName());
        if (found.Failed()) return CaptureDeviceId();
        if (!found.GetValue().IsEmpty()) return CaptureDeviceId(found.GetValue(), factory);
        m_captureSelectionPolicy = CaptureDeviceSelectionPolicy(DeviceSelectionPolicyNoDevice, CaptureDeviceId());
        return CaptureDeviceId();
    }
    case DeviceSelectionPolicyDefaultSystemDevice:
        return Bound<CaptureDeviceId>(factory->GetDefaultSystemCaptureDevice(), factory);
    case DeviceSelectionPolicyDefaultCommunicationDevice:
        return Bound<CaptureDeviceId>(factory->GetDefaultCommunicationCaptureDevice(), factory);
    default:
        return CaptureDeviceId();
    }
}

RenderDeviceId LocalMachine::GetEffectiveRenderDeviceId() const {
    RenderDeviceId selected = GetSelectedRenderDeviceId();
    return Listed(Factory()->GetRenderDeviceNames(), selected.GetId()) ? selected : RenderDeviceId();
}

CaptureDeviceId LocalMachine::GetEffectiveCaptureDeviceId() {
    CaptureDeviceId selected = GetSelectedCaptureDeviceId();
    return Listed(Factory()->GetCaptureDeviceNames(), selected.GetId()) ? selected : CaptureDeviceId();
}

RenderDeviceId LocalMachine::GetDefaultSystemRenderDeviceId() const {
    DeviceFactoryPtr f = Factory();
    return RenderDeviceId(f->GetDefaultSystemRenderDevice(), f);
}
RenderDeviceId LocalMachine::GetDefaultCommunicationRenderDeviceId() const {
    DeviceFactoryPtr f = Factory();
    return RenderDeviceId(f->GetDefaultCommunicationRenderDevice(), f);
}
CaptureDeviceId LocalMachine::GetDefaultSystemCaptureDeviceId() const {
    DeviceFactoryPtr f = Factory();
    return CaptureDeviceId(f->GetDefaultSystemCaptureDevice(), f);
}
CaptureDeviceId LocalMachine::GetDefaultCommunicationCaptureDeviceId() const {
    DeviceFactoryPtr f = Factory();
    return CaptureDeviceId(f->GetDefaultCommunicationCaptureDevice(), f);
}

LocalMachine::BeginResult LocalMachine::BeginSetRenderDevice(const RenderDeviceSelectionPolicy &policy,
                                                             const AsyncCallbackPtr &callback, const StatePtr &state) {
    AsyncResultPtr outer = AsyncResult::Create(callback, state);
    if (policy == m_renderSelectionPolicy) {
        outer->SetComplete(false);
        return outer;
    }
    m_renderSelectionPolicy = policy;
    m_audioManager->BeginSetRenderDevice(
        GetSelectedRenderDeviceId(),
        AsyncCallbackAdapter<LocalMachine>::Create(this, &LocalMachine::OnSetRenderDeviceCompleted), StatePtr(outer));
    return outer;
}

void LocalMachine::OnSetRenderDeviceCompleted(const AsyncResultPtr &inner) {
    CompleteOuter(inner, m_audioManager->EndSetRenderDevice(inner).GetError());
}

VoidMethodResult LocalMachine::EndSetRenderDevice(const AsyncResultPtr &result) { return EndPlain(result); }

LocalMachine::BeginResult LocalMachine::BeginSetCaptureDevice(const CaptureDeviceSelectionPolicy &policy,
                                                              const AsyncCallbackPtr &callback, const StatePtr &state) {
    AsyncResultPtr outer = AsyncResult::Create(callback, state);
    if (policy == m_captureSelectionPolicy) {
        outer->SetComplete(false);
        return outer;
    }
    m_captureSelectionPolicy = policy;
    m_audioManager->BeginSetCaptureDevice(
        GetSelectedCaptureDeviceId(),
        AsyncCallbackAdapter<LocalMachine>::Create(this, &LocalMachine::OnSetCaptureDeviceCompleted), StatePtr(outer));
    return outer;
}

void LocalMachine::OnSetCaptureDeviceCompleted(const AsyncResultPtr &inner) {
    CompleteOuter(inner, m_audioManager->EndSetCaptureDevice(inner).GetError());
}

VoidMethodResult LocalMachine::EndSetCaptureDevice(const AsyncResultPtr &result) { return EndPlain(result); }

// ---- hot plug ------------------------------------------------------------------

void LocalMachine::OnDeviceAdded(const HalynSystem::Apartment::EventDeviceAdded::args_t &) {
    m_deviceChangeTimer->Restart(TimeSpan::FromMilliseconds(kDeviceChangeDebounceMs));
}

void LocalMachine::OnDeviceRemoved(const HalynSystem::Apartment::EventDeviceRemoved::args_t &) {
    m_deviceChangeTimer->Restart(TimeSpan::FromMilliseconds(kDeviceChangeDebounceMs));
}

void LocalMachine::OnDeviceChangeTimerExpired(const HalynSystem::Timer::EventTimerExpiredT::args_t &) {
    m_deviceChangeTimer->Stop();
    RenderAndCaptureDevicesMaybeChanged(true);
}

void LocalMachine::OnDevicePollingTimerExpired(const HalynSystem::Timer::EventTimerExpiredT::args_t &) {
    RenderAndCaptureDevicesMaybeChanged(false);
}

bool LocalMachine::ApplySlowCheckRule(uint32_t &counter, std::chrono::steady_clock::duration took) {
    const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    if (ms <= kSlowQueryMs) {
        counter = 0;
        return true;
    }
    ++counter;
    if (counter != kSlowChecksDisable) return true;
    HN_LOG_ERROR("Enumerating devices took too long (" << ms << ") - disabling PnP support");
    if (m_pollingListened) {
        m_devicePollingTimer->EventTimerExpired().RemoveEventListener(&LocalMachine::OnDevicePollingTimerExpired, this);
        m_pollingListened = false;
    }
    m_devicePollingTimer->Stop();
    m_eventDevicePollingTerminated.PostEvent(LocalMachinePtr(this), true);
    return false;
}

void LocalMachine::RenderAndCaptureDevicesMaybeChanged(bool logChanges) {
    ++m_hotPlugChecks;
    DeviceFactoryPtr factory = Factory();

    auto started = m_clock();
    const DeviceId systemRender = factory->GetDefaultSystemRenderDevice();
    const DeviceId communicationRender = factory->GetDefaultCommunicationRenderDevice();
    auto took = m_clock() - started;
    bool renderChange = false;
    RenderDeviceId renderTarget;
    switch (m_renderSelectionPolicy.GetType()) {
    case DeviceSelectionPolicyDefaultSystemDevice:
        renderChange = m_lastDefaultSystemRenderDevice.GetId() != systemRender;
        break;
    case DeviceSelectionPolicyDefaultCommunicationDevice:
        renderChange = m_lastDefaultCommunicationRenderDevice.GetId() != communicationRender;
        break;
    case DeviceSelectionPolicySpecificDevice:
        renderChange = true;
        renderTarget = m_renderSelectionPolicy.GetDeviceId();
        break;
    default:
        break;
    }
    if (renderChange && m_renderSelectionPolicy.GetType() != DeviceSelectionPolicySpecificDevice) {
        if (!ApplySlowCheckRule(m_slowRenderChecks, took)) return;
        renderTarget =
            Bound<RenderDeviceId>(m_renderSelectionPolicy.GetType() == DeviceSelectionPolicyDefaultSystemDevice
                                      ? factory->GetDefaultSystemRenderDevice()
                                      : factory->GetDefaultCommunicationRenderDevice(),
                                  factory);
    }

    started = m_clock();
    const DeviceId systemCapture = factory->GetDefaultSystemCaptureDevice();
    const DeviceId communicationCapture = factory->GetDefaultCommunicationCaptureDevice();
    took = m_clock() - started;
    bool captureChange = false;
    CaptureDeviceId captureTarget;
    switch (m_captureSelectionPolicy.GetType()) {
    case DeviceSelectionPolicyDefaultSystemDevice:
        captureChange = m_lastDefaultSystemCaptureDevice.GetId() != systemCapture;
        break;
    case DeviceSelectionPolicyDefaultCommunicationDevice:
        captureChange = m_lastDefaultCommunicationCaptureDevice.GetId() != communicationCapture;
        break;
    case DeviceSelectionPolicySpecificDevice:
        captureChange = true;
        captureTarget = m_captureSelectionPolicy.GetDeviceId();
        break;
    default:
        break;
    }
    if (captureChange && m_captureSelectionPolicy.GetType() != DeviceSelectionPolicySpecificDevice) {
        if (!ApplySlowCheckRule(m_slowCaptureChecks, took)) return;
        captureTarget =
            Bound<CaptureDeviceId>(m_captureSelectionPolicy.GetType() == DeviceSelectionPolicyDefaultSystemDevice
                                       ? factory->GetDefaultSystemCaptureDevice()
                                       : factory->GetDefaultCommunicationCaptureDevice(),
                                   factory);
    }

    if (logChanges) {
        if (renderChange)
            HN_LOG_WARNING("Changing Render Device to " << renderTarget.GetId().GetInternalName() << " "
                                                        << renderTarget.GetId().GetDisplayName());
        if (captureChange)
            HN_LOG_WARNING("Changing Capture Device to " << captureTarget.GetId().GetInternalName() << " "
                                                         << captureTarget.GetId().GetDisplayName());
    }
    if (renderChange && captureChange)
        m_audioManager->BeginSetRenderAndCaptureDevices(
            renderTarget, captureTarget,
            AsyncCallbackAdapter<LocalMachine>::Create(this, &LocalMachine::OnHotPlugBothCompleted), nullptr);
    else if (renderChange)
        m_audioManager->BeginSetRenderDevice(
            renderTarget, AsyncCallbackAdapter<LocalMachine>::Create(this, &LocalMachine::OnHotPlugRenderCompleted),
            nullptr);
    else if (captureChange)
        m_audioManager->BeginSetCaptureDevice(
            captureTarget, AsyncCallbackAdapter<LocalMachine>::Create(this, &LocalMachine::OnHotPlugCaptureCompleted),
            nullptr);

    m_lastDefaultSystemRenderDevice = RenderDeviceId(systemRender, factory);
    m_lastDefaultSystemCaptureDevice = CaptureDeviceId(systemCapture, factory);
    m_lastDefaultCommunicationRenderDevice = RenderDeviceId(communicationRender, factory);
    m_lastDefaultCommunicationCaptureDevice = CaptureDeviceId(communicationCapture, factory);
    RaiseListDifferences();
}

void LocalMachine::RaiseListDifferences() {
    DeviceFactoryPtr factory = Factory();
    HalynSystem::Vector<HalynSystem::String> capture, render;
    for (const DeviceId &d : factory->GetCaptureDeviceNames()) capture.push_back(d.GetInternalName());
    for (const DeviceId &d : factory->GetRenderDeviceNames()) render.push_back(d.GetInternalName());
    auto missing = [](const HalynSystem::Vector<HalynSystem::String> &from,
                      const HalynSystem::Vector<HalynSystem::String> &in) {
        for (const HalynSystem::String &name : from) {
            bool found = false;
            for (const HalynSystem::String &other : in) found = found || other == name;
            if (!found) return true;
        }
        return false;
    };
    const bool added = missing(capture, m_knownCaptureNames) || missing(render, m_knownRenderNames);
    const bool removed = missing(m_knownCaptureNames, capture) || missing(m_knownRenderNames, render);
    m_knownCaptureNames = capture;
    m_knownRenderNames = render;
    if (added) m_eventDeviceAdded.RaiseEvent(LocalMachinePtr(this), 0);
    if (removed) m_eventDeviceRemoved.RaiseEvent(LocalMachinePtr(this), 0);
}

void LocalMachine::OnHotPlugRenderCompleted(const AsyncResultPtr &inner) {
    auto r = m_audioManager->EndSetRenderDevice(inner);
    if (r.Failed()) return;
    HN_LOG_WARNING("Changed Render Device to " << r.GetValue().GetId().GetInternalName());
    m_eventRenderHotPlug.RaiseEvent(LocalMachinePtr(this), r.GetValue());
}

void LocalMachine::OnHotPlugCaptureCompleted(const AsyncResultPtr &inner) {
    auto r = m_audioManager->EndSetCaptureDevice(inner);
    if (r.Failed()) return;
    HN_LOG_WARNING("Changed Capture Device to " << r.GetValue().GetId().GetInternalName());
    m_eventCaptureHotPlug.RaiseEvent(LocalMachinePtr(this), r.GetValue());
}

void LocalMachine::OnHotPlugBothCompleted(const AsyncResultPtr &inner) {
    auto r = m_audioManager->EndSetRenderAndCaptureDevices(inner);
    if (r.Failed()) return;
    HN_LOG_WARNING("Changed Render Device to " << r.GetValue().first.GetId().GetInternalName());
    HN_LOG_WARNING("Changed Capture Device to " << r.GetValue().second.GetId().GetInternalName());
    m_eventRenderHotPlug.RaiseEvent(LocalMachinePtr(this), r.GetValue().first);
    m_eventCaptureHotPlug.RaiseEvent(LocalMachinePtr(this), r.GetValue().second);
}

}  // namespace HalynClient
