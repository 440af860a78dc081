// Conversions between the public records' numbering and the client layers'.
// Pure functions: no state, no lock, any thread. Out-of-range input never
// fails: each function has a fixed fallback, noted beside it. The request
// handlers call these and no other mapping.
#pragma once

#include <cstdint>

#include "halyn.client/DeviceSelectionPolicy.h"
#include "halyn.client/NetworkDiagnosticResult.h"
#include "halyn.core/CallStatistics.h"
#include "halyn.core/MediaFormat.h"
#include "halyn.core/ParticipantProperties.h"
#include "halyn.core/SessionProperties.h"
#include "halyn.media/DeviceId.h"
#include "halyn.sip/SipTypes.h"
#include "halyn.system/MethodResult.h"
#include "halyn.system/Pair.h"
#include "halyn.system/Set.h"
#include "halyn.system/String.h"
#include "halyn.system/Vector.h"
#include "halyn.web/Channel.h"
#include "halyn.web/VoiceFont.h"
#include "halyn/hn_api_account.h"
#include "halyn/hn_api_channel.h"
#include "halyn/hn_api_entities.h"
#include "halyn/hn_api_presence.h"
#include "halyn/hn_api_session.h"
#include "halyn/hn_api_sessiongroup.h"

namespace HalynClient {
// The client's enumerations converted here (ClientTypes.h, Participants.h):
// their fixed underlying type lets them be declared without the headers.
enum LoginState : uint32_t;
enum PresenceState : uint32_t;
enum NetworkMessageType : uint32_t;
enum SubscriptionReplyType : uint32_t;
enum BuddyManagementMode : uint32_t;
enum ParticipantRemovedReason : uint32_t;
}  // namespace HalynClient

namespace HalynApi {

// Outward: internal value to the record's value.
int Cvt(HalynClient::LoginState state);                         // fallback 0 logged out
int Cvt(HalynCore::MediaState state);                           // fallback 1 disconnected
int Cvt(HalynCore::TextState state);                            // fallback 0 disconnected
int Cvt(HalynClient::ParticipantRemovedReason reason);          // fallback 0 left
int Cvt(HalynCore::ParticipantType type);                       // fallback 0 user
int Cvt(HalynClient::NetworkMessageType type);                  // fallback 1 offline message
int Cvt(HalynCore::AudioHasSpokenWhileMutedCode code);          // 2 for 1, else 1
hn_buddy_presence_state Cvt(HalynClient::PresenceState state);  // fallback 0
// Web directory entries; an unknown type is logged.
int CvtChannelType(HalynWeb::ChannelType type);  // fallback 0
int Cvt(HalynWeb::ChannelMode mode);             // fallback 1 normal
int Cvt(HalynWeb::VoiceFontType type);           // root 1, else 2 user
int CvtDtmf(HalynSip::dtmf_value digit);         // above 14: 15
int Cvt(HalynCore::CodecType codec);             // fallback 0

// Inward: the record's value to internal.
HalynCore::MuteScope CvtMuteScope(hn_mute_scope scope);               // fallback all
HalynClient::BuddyManagementMode Cvt(hn_buddy_management_mode mode);  // fallback accept all
bool Cvt(hn_password_hash_algorithm_t algorithm);                     // true only for SHA1UserName
HalynWeb::ChannelMode Cvt(hn_channel_mode mode);                      // fallback normal
bool Cvt(hn_channel_type type);                                       // positional flag
uint32_t Cvt(hn_channel_search_type type);                            // fallback 0 all
HalynClient::SubscriptionReplyType Cvt(hn_rule_type type);            // fallback allow
HalynWeb::VoiceFontType Cvt(hn_font_type type);                       // fallback user
HalynSip::dtmf_value CvtDtmf(hn_dtmf_type type);                      // fallback 0, logged
HalynClient::PresenceState Cvt(hn_buddy_presence_state state);        // fallback offline
int CvtAudioEventFrequency(int frequency);
HalynCore::CodecType CvtApiCodec(int codec);  // above 6: none

// Values.
typedef HalynSystem::Vector<HalynSystem::Pair<HalynSystem::String, HalynSystem::String>> NameValuePairs;
// In array order; null entries skipped, null texts empty.
NameValuePairs Cvt(hn_name_value_pair **pairs, int count);
// Sorted, each value once.
HalynSystem::Set<int> Cvt(const int *values, int count);

// Device selection. An entry names its policy: a specific device by its
// names, the three others by their keyword (no-device is Type 2, the
// communication default Type 3). Entries and lists are the caller's.
hn_device *Cvt(const HalynClient::RenderDeviceSelectionPolicy &policy);
hn_device *Cvt(const HalynClient::CaptureDeviceSelectionPolicy &policy);
// In order; an empty vector leaves the list null and the count 0.
void Cvt(const HalynSystem::Vector<HalynClient::RenderDeviceSelectionPolicy> &policies, int *count, hn_device ***list);
void Cvt(const HalynSystem::Vector<HalynClient::CaptureDeviceSelectionPolicy> &policies, int *count, hn_device ***list);
// The entry of a device id: the no-device entry when the id is empty.
hn_device *CvtDeviceEntry(const HalynMedia::RenderDeviceId &id);
hn_device *CvtDeviceEntry(const HalynMedia::CaptureDeviceId &id);
// A specifier as the application gives it (NULL counts as empty): the
// keywords first, matched exactly ("" is the system default), then the
// factory's devices in order, display name before internal name. 3026
// (render) or 3024 (capture) when nothing matches.
HalynSystem::MethodResult<HalynClient::RenderDeviceSelectionPolicy> CvtRenderDevicePolicy(
    const char *specifier, const HalynMedia::DeviceFactoryPtr &factory);
HalynSystem::MethodResult<HalynClient::CaptureDeviceSelectionPolicy> CvtCaptureDevicePolicy(
    const char *specifier, const HalynMedia::DeviceFactoryPtr &factory);

// Connectivity outcomes: one entry per test in ascending test type, its
// information copied; an empty map leaves the list null and the count 0.
void Cvt(const HalynClient::NetworkDiagnosticResult::TestResults &tests, int *count,
         hn_connectivity_test_result ***list);

}  // namespace HalynApi
