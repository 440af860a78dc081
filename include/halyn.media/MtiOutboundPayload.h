// One captured 20 ms frame with the talker's data, on its way to the voice
// packet encoder. Made and used on the voice processor's audio thread only.
#pragma once

#include <cstdint>

#include "halyn.core/MediaPayload.h"
#include "halyn.core/Position.h"
#include "halyn.system/Nullable.h"
#include "halyn.system/Object.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/String.h"

namespace HalynMedia {

class MtiOutboundPayload : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(MtiOutboundPayload, HalynSystem::SharedStaObject)

    // Takes the captured payload over. Hashes, speaking and font id start at
    // 0, energy and positions unset, the display name empty.
    static HalynSystem::SmartPtr<MtiOutboundPayload> Create(const HalynCore::MediaPayloadPtr &payload);

    uint32_t GetUserHash() const { return m_userHash; }
    void SetUserHash(uint32_t hash) { m_userHash = hash; }
    uint32_t GetSessionHash() const { return m_sessionHash; }
    void SetSessionHash(uint32_t hash) { m_sessionHash = hash; }
    uint32_t GetPositionalSessionHash() const { return m_positionalSessionHash; }
    void SetPositionalSessionHash(uint32_t hash) { m_positionalSessionHash = hash; }
    // 0 silent, 1 speaking, 2 injected audio.
    int GetIsSpeaking() const { return m_isSpeaking; }
    void SetIsSpeaking(int speaking) { m_isSpeaking = speaking; }
    uint32_t GetFontId() const { return m_fontId; }
    void SetFontId(uint32_t id) { m_fontId = id; }
    const HalynSystem::String &GetDisplayName() const { return m_displayName; }
    void SetDisplayName(const HalynSystem::String &name) { m_displayName = name; }

    const HalynSystem::Nullable<uint32_t> &GetSmoothedEnergy() const { return m_smoothedEnergy; }
    void SetSmoothedEnergy(uint32_t energy) { m_smoothedEnergy.SetValue(energy); }
    void SetSmoothedEnergy(const HalynSystem::Nullable<uint32_t> &energy) { m_smoothedEnergy = energy; }
    const HalynSystem::Nullable<HalynCore::Position> &GetEarsPosition() const { return m_earsPosition; }
    void SetEarsPosition(const HalynCore::Position &p) { m_earsPosition.SetValue(p); }
    void ClearEarsPosition() { m_earsPosition.Clear(); }
    const HalynSystem::Nullable<HalynCore::Position> &GetMouthPosition() const { return m_mouthPosition; }
    void SetMouthPosition(const HalynCore::Position &p) { m_mouthPosition.SetValue(p); }
    void ClearMouthPosition() { m_mouthPosition.Clear(); }

    // The captured payload itself.
    const HalynCore::MediaPayloadPtr &GetAudioOnlyPayload() const { return m_payload; }
    // A new payload: the frame header, then a copy of the captured PCM.
    HalynCore::MediaPayloadPtr GetPayloadWithHeader() const;

    // The object text, " m_userHash=", " m_sessionHash=", " m_isSpeaking=",
    // " m_fontId=" with their values.
    HalynSystem::String ToString() const override;

protected:
    explicit MtiOutboundPayload(const HalynCore::MediaPayloadPtr &payload);
    ~MtiOutboundPayload() override {}

private:
    HalynCore::MediaPayloadPtr m_payload;
    uint32_t m_userHash;
    uint32_t m_positionalSessionHash;
    uint32_t m_sessionHash;
    HalynSystem::Nullable<uint32_t> m_smoothedEnergy;
    int m_isSpeaking;
    HalynSystem::Nullable<HalynCore::Position> m_earsPosition;
    HalynSystem::Nullable<HalynCore::Position> m_mouthPosition;
    uint32_t m_fontId;
    HalynSystem::String m_displayName;
};

typedef HalynSystem::SmartPtr<MtiOutboundPayload> MtiOutboundPayloadPtr;

}  // namespace HalynMedia
