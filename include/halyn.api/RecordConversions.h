// Public entity records built from the web client's records, and device
// names looked up as device ids. Records come from the records' creators
// (zero-filled, their texts owned); a source without entries gives a null
// list (the caller stores the count, the source's size). Pure; any thread
// the sources may be read on.
#pragma once

#include "halyn.media/DeviceId.h"
#include "halyn.media/DeviceInterfaces.h"
#include "halyn.system/MethodResult.h"
#include "halyn.web/Account.h"
#include "halyn.web/Buddy.h"
#include "halyn.web/Channel.h"
#include "halyn.web/MatchRule.h"
#include "halyn.web/Participant.h"
#include "halyn.web/VoiceFont.h"
#include "halyn/hn_api_entities.h"

namespace HalynApi {

hn_buddy *Cvt(const HalynWeb::Buddy &buddy);
hn_buddy *CvtToBuddy(const HalynWeb::Account &account);
hn_group *Cvt(const HalynWeb::BuddyGroup &group);
hn_channel *Cvt(const HalynWeb::Channel &channel);
hn_channel_favorite *Cvt(const HalynWeb::ChannelFavorite &favorite);
hn_channel_favorite_group *Cvt(const HalynWeb::ChannelFavoriteGroup &group);
hn_account *Cvt(const HalynWeb::Account &account);
hn_participant *CvtToParticipant(const HalynWeb::Participant &participant);
hn_participant *CvtToParticipant(const HalynWeb::Account &account);
hn_participant *CvtToParticipant(const HalynWeb::ChannelModerator &moderator);
hn_block_rule *Cvt(const HalynWeb::BlockRule &rule);
hn_auto_accept_rule *Cvt(const HalynWeb::AcceptRule &rule);
hn_voice_font *Cvt(const HalynWeb::VoiceFont &font);

// Lists, in the source's order (a map's key order).
hn_buddy **Cvt(const HalynWeb::BuddyContainer::LeafMap &buddies);
hn_group **Cvt(const HalynWeb::BuddyContainer::ContainerMap &groups);
hn_buddy **Cvt(const HalynWeb::AccountPage &accounts);
// One record per channel; folders are not converted.
hn_channel **Cvt(const HalynWeb::ChannelPage &page);
hn_channel **Cvt(const HalynWeb::ChannelDirectory &directory);
hn_channel_favorite **Cvt(const HalynWeb::FavoriteList::LeafMap &favorites);
hn_channel_favorite_group **Cvt(const HalynWeb::FavoriteList::ContainerMap &groups);
hn_channel_favorite **Cvt(const HalynWeb::FavoriteList::LeafEntries &favorites);
hn_channel_favorite_group **Cvt(const HalynWeb::FavoriteList::ContainerEntries &groups);
hn_participant **CvtToParticipant(const HalynWeb::ParticipantPage &page);
hn_participant **CvtToParticipant(const HalynWeb::AccountPage &page);
hn_participant **CvtToParticipant(const HalynWeb::ModeratorPage &page);
hn_block_rule **Cvt(const HalynWeb::BlockRuleMap &rules);
hn_auto_accept_rule **Cvt(const HalynWeb::AcceptRuleMap &rules);
hn_voice_font **Cvt(const HalynWeb::VoiceFontMap &fonts);

// The first device whose display or internal name is name, bound to the
// factory; the factory's error otherwise (3026 render, 3024 capture; 3001
// without a factory).
HalynSystem::MethodResult<HalynMedia::RenderDeviceId> CvtRenderDevice(const HalynSystem::String &name,
                                                                      const HalynMedia::DeviceFactoryPtr &factory);
HalynSystem::MethodResult<HalynMedia::CaptureDeviceId> CvtCaptureDevice(const HalynSystem::String &name,
                                                                        const HalynMedia::DeviceFactoryPtr &factory);

}  // namespace HalynApi
