/*
 * Translates between internal types and the numbers and C records of the public API. An
 * enumeration converter maps a value it does not know to a fixed fallback instead of failing, and
 * some also log it. Device policies become allocated records and device names become policies,
 * through templates shared by render and capture devices. The list converters reset the caller's
 * count and list before doing anything else, so an empty input or a failed allocation leaves both
 * empty.
 */
#include "halyn.api/Conversions.h"

#include "halyn.client/ClientTypes.h"
#include "halyn.client/Participants.h"
#include "halyn.media/DeviceInterfaces.h"

#include "halyn.system/Errors.h"
#include "halyn.system/Log.h"
#include "sdk/ApiMessages/Common/ApmEntities.h"

namespace HalynApi {

// The public numbers put logged in (1) before logging in (2), so the mapping is written out and
// not done with a cast.
int Cvt(HalynClient::LoginState state) {
    switch (state) {
    case HalynClient::LoginStateLoggedOut:
        return 0;
    case HalynClient::LoginStateLoggingIn:
        return 2;
    case HalynClient::LoginStateLoggedIn:
        return 1;
    case HalynClient::LoginStateLoggingOut:
        return 3;
    }
    // Reached only by a value outside the enumeration. Leaving out a default label lets a compiler
    // warn when a new state has no case.
    return 0;
}

int Cvt(HalynCore::MediaState state) {
    switch (state) {
    case HalynCore::MediaStateDisconnected:
        return 1;
    case HalynCore::MediaStateConnected:
        return 2;
    case HalynCore::MediaStateRinging:
        return 3;
    case HalynCore::MediaStateConnecting:
        return 6;
    case HalynCore::MediaStateDisconnecting:
        return 7;
    case HalynCore::MediaStateIncoming:
        // Shares 3 with ringing, so the internal state cannot be recovered from the public number.
        return 3;
    }
    return 1;
}

// The number passes through unchanged, so both sides must number the states alike up to
// TextStateDisconnecting; a higher value gives 0.
int Cvt(HalynCore::TextState state) { return state <= HalynCore::TextStateDisconnecting ? int(state) : 0; }

int Cvt(HalynClient::ParticipantRemovedReason reason) {
    switch (reason) {
    case HalynClient::ParticipantRemovedReasonLeft:
        return 0;
    case HalynClient::ParticipantRemovedReasonKicked:
        return 2;
    case HalynClient::ParticipantRemovedReasonBanned:
        return 3;
    case HalynClient::ParticipantRemovedReasonTimedOut:
        return 1;
    }
    // An unknown reason reads the same as leaving.
    return 0;
}

int Cvt(HalynCore::ParticipantType type) { return type <= HalynCore::ParticipantTypeOwner ? int(type) : 0; }

int Cvt(HalynClient::NetworkMessageType type) {
    return type >= HalynClient::NetworkMessageTypeOfflineMessage &&
                   type <= HalynClient::NetworkMessageTypeSessionlessMessage
               ? int(type)
               : 1;
}

// Shifts the result by one: code 1 gives 2, and every other code gives 1.
int Cvt(HalynCore::AudioHasSpokenWhileMutedCode code) { return code == 1 ? 2 : 1; }

// States 2 to 7 have the same number on both sides. Anything else becomes unknown here but offline
// in the opposite direction, so such a value does not survive a round trip.
hn_buddy_presence_state Cvt(HalynClient::PresenceState state) {
    return state >= 2 && state <= 7 ? hn_buddy_presence_state(state) : buddy_presence_unknown;
}

HalynClient::PresenceState Cvt(hn_buddy_presence_state state) {
    return state >= 2 && state <= 7 ? HalynClient::PresenceState(state) : HalynClient::PresenceStateOffline;
}

int CvtChannelType(HalynWeb::ChannelType type) {
    switch (type) {
    case HalynWeb::ChannelTypeNonPositionalChannel:
        return channel_type_normal;
    case HalynWeb::ChannelTypePositionalChannel:
        return channel_type_positional;
    }
    HN_LOG_ERROR("Invalid Channel Type Enumeration " << HalynSystem::ArgList(
                     HN_NAMED_ARG("error", "ErrorInternalError"), HN_NAMED_ARG("value", static_cast<uint32_t>(type))));
    return channel_type_normal;
}

// Public modes are numbered one higher than internal ones, so internal 0 becomes 1. The conversion
// from hn_channel_mode subtracts the one again, and the two must change together.
int Cvt(HalynWeb::ChannelMode mode) { return mode <= HalynWeb::ChannelModeAuditorium ? int(mode) + 1 : 1; }

int Cvt(HalynWeb::VoiceFontType type) { return type == HalynWeb::VoiceFontTypeRoot ? font_type_root : font_type_user; }

// Values up to 14 pass through and larger ones are held at 15, so 200 gives 15.
int CvtDtmf(HalynSip::dtmf_value digit) { return digit <= 14 ? int(digit) : 15; }

int Cvt(HalynCore::CodecType codec) {
    switch (codec) {
    case HalynCore::CodecTypeNone:
        return 0;
    case HalynCore::CodecTypeSiren143d:
        return 1;
    case HalynCore::CodecTypePcmu:
        return 2;
    case HalynCore::CodecTypeNellyMoser:
        return 3;
    case HalynCore::CodecTypeSpeex:
        return 4;
    case HalynCore::CodecTypeSiren73d:
        return 5;
    case HalynCore::CodecTypeOpus:
        return 6;
    // A codec without a public number is reported as 0, the same as no codec.
    default:
        return 0;
    }
}

// The inverse of the codec conversion above: an entry's position is the number that one returns,
// so 4 gives Speex and Speex gives 4. Adding a codec means changing both.
HalynCore::CodecType CvtApiCodec(int codec) {
    static const HalynCore::CodecType kTable[] = {
        HalynCore::CodecTypeNone,       HalynCore::CodecTypeSiren143d, HalynCore::CodecTypePcmu,
        HalynCore::CodecTypeNellyMoser, HalynCore::CodecTypeSpeex,     HalynCore::CodecTypeSiren73d,
        HalynCore::CodecTypeOpus,
    };
    // The upper bound is the last index of the table and has to grow with it.
    return codec >= 0 && codec <= 6 ? kTable[codec] : HalynCore::CodecTypeNone;
}

HalynCore::MuteScope CvtMuteScope(hn_mute_scope scope) {
    switch (scope) {
    case mute_scope_audio:
        return HalynCore::MuteScopeAudio;
    case mute_scope_text:
        return HalynCore::MuteScopeText;
    // Any scope other than audio or text widens to all.
    default:
        return HalynCore::MuteScopeAll;
    }
}

HalynClient::BuddyManagementMode Cvt(hn_buddy_management_mode mode) {
    return mode >= 0 && mode <= 4 ? HalynClient::BuddyManagementMode(mode) : HalynClient::BuddyManagementModeAcceptAll;
}

bool Cvt(hn_password_hash_algorithm_t algorithm) { return algorithm == password_hash_algorithm_sha1_username; }

HalynWeb::ChannelMode Cvt(hn_channel_mode mode) {
    // Only modes from presentation to auditorium are shifted down by one; others, including
    // numbers from outside the enumeration, become normal.
    return mode >= channel_mode_presentation && mode <= channel_mode_auditorium ? HalynWeb::ChannelMode(mode - 1)
                                                                                : HalynWeb::ChannelModeNormal;
}

bool Cvt(hn_channel_type type) { return type == channel_type_positional; }

uint32_t Cvt(hn_channel_search_type type) {
    return type >= 0 && type <= channel_search_type_positional ? uint32_t(type) : 0;
}

HalynClient::SubscriptionReplyType Cvt(hn_rule_type type) {
    switch (type) {
    case rule_hide:
        return HalynClient::SubscriptionReplyTypeHide;
    case rule_block:
        return HalynClient::SubscriptionReplyTypeBlock;
    // A rule type other than hide or block is taken as allow.
    default:
        return HalynClient::SubscriptionReplyTypeAllow;
    }
}

HalynWeb::VoiceFontType Cvt(hn_font_type type) {
    return type == font_type_root ? HalynWeb::VoiceFontTypeRoot : HalynWeb::VoiceFontTypeUser;
}

HalynSip::dtmf_value CvtDtmf(hn_dtmf_type type) {
    // The range check comes before the cast. An invalid type is logged and answered with 0, so the
    // log entry is what marks it as invalid.
    if (type >= dtmf_0 && type <= dtmf_d) return HalynSip::dtmf_value(type);
    HN_LOG_ERROR("Invalid dtmf_type - must be valid hn_dtmf_type enum " << HalynSystem::ArgList(
                     HN_NAMED_ARG("error", "ErrorInvalidArgument"), HN_NAMED_ARG("value", static_cast<int>(type))));
    return 0;
}

int CvtAudioEventFrequency(int frequency) { return frequency; }

NameValuePairs Cvt(hn_name_value_pair **pairs, int count) {
    NameValuePairs out;
    if (!pairs || count < 1) return out;
    // Null entries are skipped, so the result can be shorter than count: three pointers with a
    // null in the middle give two pairs. A null name or value becomes an empty string, and the
    // order is kept.
    for (int i = 0; i < count; ++i) {
        const hn_name_value_pair *p = pairs[i];
        if (!p) continue;
        out.push_back(HalynSystem::Pair<HalynSystem::String, HalynSystem::String>(p->name ? p->name : "",
                                                                                  p->value ? p->value : ""));
    }
    return out;
}

HalynSystem::Set<int> Cvt(const int *values, int count) {
    HalynSystem::Set<int> out;
    if (!values || count < 1) return out;
    // Repeated values collapse in the set: 3, 3, 5 gives two elements.
    for (int i = 0; i < count; ++i) out.insert(values[i]);
    return out;
}

}  // namespace HalynApi

// Device selection.

namespace HalynApi {

namespace {

// These names are used in both directions: PolicyEntry writes them into records and
// SpecifierPolicy recognises them, so a name read from a record can be passed back as a specifier.
// Changing the text breaks callers that stored the old name.
constexpr char kDefaultSystemDevice[] = "Default System Device";
constexpr char kDefaultCommunicationDevice[] = "Default Communication Device";
constexpr char kNoDevice[] = "No Device";

hn_device *Entry(const char *device, const char *displayName, hn_device_type type) {
    hn_device *entry = hn_device_create_internal(nullptr);
    if (!entry) return nullptr;
    // Duplicated, because callers pass pointers into strings that the entry may outlive.
    entry->device = hn_strdup_internal(device);
    entry->display_name = hn_strdup_internal(displayName);
    entry->type = type;
    return entry;
}

// Serves render and capture policies alike, as both offer the same accessors. For a specific
// device the internal name becomes the device and the display name its label; the other policies
// use one fixed name for both.
template <class TPolicy>
hn_device *PolicyEntry(const TPolicy &policy) {
    switch (policy.GetType()) {
    case HalynClient::DeviceSelectionPolicySpecificDevice: {
        const HalynMedia::DeviceId &id = policy.GetDeviceId().GetId();
        return Entry(id.GetInternalName().c_str(), id.GetDisplayName().c_str(), device_type_specific_device);
    }
    case HalynClient::DeviceSelectionPolicyDefaultCommunicationDevice:
        return Entry(kDefaultCommunicationDevice, kDefaultCommunicationDevice,
                     device_type_default_communication_device);
    case HalynClient::DeviceSelectionPolicyNoDevice:
        return Entry(kNoDevice, kNoDevice, device_type_null_device);
    case HalynClient::DeviceSelectionPolicyDefaultSystemDevice:
    // An unknown policy type is shown as the system default.
    default:
        return Entry(kDefaultSystemDevice, kDefaultSystemDevice, device_type_default_system_device);
    }
}

template <class TPolicy>
void PolicyList(const HalynSystem::Vector<TPolicy> &policies, int *count, hn_device ***list) {
    *count = 0;
    *list = nullptr;
    if (policies.size() == 0) return;
    hn_devices_create_internal(static_cast<int>(policies.size()), list);
    // If the array cannot be allocated, count is still 0 here, so the caller sees an empty list.
    if (!*list) return;
    // An entry that could not be created leaves a null slot which is still counted, so positions
    // keep matching the policies.
    for (size_t i = 0; i < policies.size(); ++i) (*list)[i] = PolicyEntry(policies[i]);
    *count = static_cast<int>(policies.size());
}

template <class TPolicy, class TId>
hn_device *IdEntry(const TId &id) {
    // An empty id yields the "No Device" entry, not a null pointer.
    if (id.IsEmpty()) return PolicyEntry(TPolicy(HalynClient::DeviceSelectionPolicyNoDevice, TId()));
    return PolicyEntry(TPolicy(HalynClient::DeviceSelectionPolicySpecificDevice, id));
}

// Render and capture differ only in the types, in the factory member that lists the devices
// (names) and in the error returned when nothing fits (noMatch).
template <class TPolicy, class TId>
HalynSystem::MethodResult<TPolicy> SpecifierPolicy(const char *specifier, const HalynMedia::DeviceFactoryPtr &factory,
                                                   HalynMedia::DeviceIdList (HalynMedia::DeviceFactoryBase::*names)()
                                                       const,
                                                   uint32_t noMatch) {
    HalynSystem::String text(specifier ? specifier : "");
    // A null or empty specifier selects the system default. The fixed names are tested before the
    // device list, so they win over a device that carries the same name.
    if (text.empty() || text == kDefaultSystemDevice)
        return TPolicy(HalynClient::DeviceSelectionPolicyDefaultSystemDevice, TId());
    if (text == kDefaultCommunicationDevice)
        return TPolicy(HalynClient::DeviceSelectionPolicyDefaultCommunicationDevice, TId());
    if (text == kNoDevice) return TPolicy(HalynClient::DeviceSelectionPolicyNoDevice, TId());
    // Without a factory only the fixed names can be resolved; any other text ends in noMatch.
    if (!factory.IsNull()) {
        HalynMedia::DeviceIdList devices = ((*factory).*names)();
        for (size_t i = 0; i < devices.size(); ++i) {
            const HalynMedia::DeviceId &d = devices[i];
            // Either name is accepted and the first match wins, so of two devices that share a
            // display name the earlier one is chosen; the internal name can tell them apart.
            if (d.GetDisplayName() == text || d.GetInternalName() == text)
                return TPolicy(HalynClient::DeviceSelectionPolicySpecificDevice, TId(d, factory));
        }
    }
    return HalynSystem::MethodResult<TPolicy>::FromError(noMatch);
}

}  // namespace

hn_device *Cvt(const HalynClient::RenderDeviceSelectionPolicy &policy) { return PolicyEntry(policy); }
hn_device *Cvt(const HalynClient::CaptureDeviceSelectionPolicy &policy) { return PolicyEntry(policy); }

void Cvt(const HalynSystem::Vector<HalynClient::RenderDeviceSelectionPolicy> &policies, int *count, hn_device ***list) {
    PolicyList(policies, count, list);
}
void Cvt(const HalynSystem::Vector<HalynClient::CaptureDeviceSelectionPolicy> &policies, int *count,
         hn_device ***list) {
    PolicyList(policies, count, list);
}

hn_device *CvtDeviceEntry(const HalynMedia::RenderDeviceId &id) {
    return IdEntry<HalynClient::RenderDeviceSelectionPolicy>(id);
}
hn_device *CvtDeviceEntry(const HalynMedia::CaptureDeviceId &id) {
    return IdEntry<HalynClient::CaptureDeviceSelectionPolicy>(id);
}

HalynSystem::MethodResult<HalynClient::RenderDeviceSelectionPolicy> CvtRenderDevicePolicy(
    const char *specifier, const HalynMedia::DeviceFactoryPtr &factory) {
    return SpecifierPolicy<HalynClient::RenderDeviceSelectionPolicy, HalynMedia::RenderDeviceId>(
        specifier, factory, &HalynMedia::DeviceFactoryBase::GetRenderDeviceNames,
        HalynSystem::kErrorNoSuchRenderDevice);
}
HalynSystem::MethodResult<HalynClient::CaptureDeviceSelectionPolicy> CvtCaptureDevicePolicy(
    const char *specifier, const HalynMedia::DeviceFactoryPtr &factory) {
    return SpecifierPolicy<HalynClient::CaptureDeviceSelectionPolicy, HalynMedia::CaptureDeviceId>(
        specifier, factory, &HalynMedia::DeviceFactoryBase::GetCaptureDeviceNames,
        HalynSystem::kErrorNoSuchCaptureDevice);
}

}  // namespace HalynApi

// Connectivity results.

namespace HalynApi {

void Cvt(const HalynClient::NetworkDiagnosticResult::TestResults &tests, int *count,
         hn_connectivity_test_result ***list) {
    *count = 0;
    *list = nullptr;
    // No results leave a null list and a count of 0, without an allocation.
    if (tests.size() == 0) return;
    hn_connectivity_test_results_create_internal(static_cast<int>(tests.size()), list);
    if (!*list) return;
    // The map is sorted by test type already.
    for (size_t i = 0; i < tests.size(); ++i) {
        const HalynClient::NetworkDiagnosticTestResult &test = tests.at(i).second;
        // The map's key is the test type and goes into the new record; the error code and the text
        // come from the value.
        hn_connectivity_test_result *entry = hn_connectivity_test_result_create_internal(nullptr, tests.at(i).first);
        // A record that cannot be created leaves a null slot which the count still covers, so
        // readers of the list must allow for null entries.
        if (entry) {
            entry->error_code = test.GetErrorCode();
            entry->info = hn_strdup_internal(test.GetAdditionalInfo().c_str());
        }
        (*list)[i] = entry;
    }
    *count = static_cast<int>(tests.size());
}

}  // namespace HalynApi
