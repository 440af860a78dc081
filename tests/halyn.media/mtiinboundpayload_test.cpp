// ctest-labels: asan
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "HnMediaProc/HnMsOpenalHeader.h"
#include "halyn.core/MediaPayload.h"
#include "halyn.core/SessionHashResolver.h"
#include "halyn.media/MtiInboundPayload.h"
#include "support/LogCapture.h"

using namespace HalynCore;
using namespace HalynMedia;
using HalynSystem::SmartPtr;
using HalynSystem::String;

namespace {

typedef std::vector<uint8_t> Bytes;

typedef HalynTest::LogCapture CapturingLog;

// Starting from zeros means that a flag, size or text a test does not set reads as absent or
// empty.
HnMsOpenalHeader_t Header() {
    HnMsOpenalHeader_t h;
    std::memset(&h, 0, sizeof h);
    return h;
}

// An audio frame as the decoder writes it.
HnMsOpenalHeader_t AudioHeader(uint32_t user, uint32_t session, uint32_t type, uint32_t samples) {
    HnMsOpenalHeader_t h = Header();
    h.user_hash = user;
    h.session_hash = session;
    h.encoding_type = type;
    h.encoded_data_size_bytes = 80;
    // The bytes depend on the user, so user 1 gets 1 to 80 and frames of different users can be
    // told apart.
    for (int i = 0; i < 80; ++i) h.encoded_data[i] = uint8_t(i + user);
    h.decoded_data_size_bytes = samples * 2;
    // The encoded bytes lie inside the header, so only the PCM is added to its size. 960 samples
    // make 584 + 1920 = 2504 bytes.
    h.bytes_including_header = sizeof h + samples * 2;
    return h;
}

// The PCM length is passed separately and not read from the header, so a test can write a frame
// whose header claims more than is there. The fill counts upward and wraps after 255.
void Append(Bytes &out, const HnMsOpenalHeader_t &h, uint32_t pcmBytes, uint8_t fill = 0x11) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(&h);
    out.insert(out.end(), p, p + sizeof h);
    for (uint32_t i = 0; i < pcmBytes; ++i) out.push_back(uint8_t(fill + i));
}

MediaPayloadPtr ToPayload(const Bytes &bytes) {
    // The payload is exactly as long as the bytes, with no slack that could hide a read past the
    // end.
    MediaPayloadPtr p(new MediaPayload(MediaFormat(CodecTypeNone, 48000, 16, 1), uint32_t(bytes.size())));
    // An empty vector may have a null data pointer, which must not be passed to memcpy.
    if (!bytes.empty()) std::memcpy(p->GetPayloadData(), bytes.data(), bytes.size());
    p->SetTimeStamp(12345);
    p->SetSeqno(77);
    return p;
}

const uint32_t kChannelHash = 0x5E551011;

// Only one hash is known here. It stands for a channel whose host completes bare user names; any
// other hash fails to resolve.
struct Resolver : SessionHashResolver {
    Resolver() { AddUri(SipUri("confctl-g-chan", "voice.example.org:5060"), kChannelHash); }
};

TEST(MtiInboundPayload, ReadsSeveralFramesInOrder) {
    Bytes bytes;
    HnMsOpenalHeader_t a = AudioHeader(1, kChannelHash, 9, 960);
    // This raw value must come out as an energy of 0.75, both on the item's audio and on the PCM
    // payload it carries.
    a.smoothed_energy = 1u << 30;
    a.speaking = 1;
    a.flags = HN_MS_OPENAL_FLAG_MOUTH_POSITION | HN_MS_OPENAL_FLAG_INJECTED;
    a.mouth_position[0] = 1.0f;
    a.mouth_position[1] = -2.5f;
    a.mouth_position[2] = 0.125f;
    Append(bytes, a, 1920, 0x21);
    // The roster frame in the middle is a bare header without PCM. The reader must advance by its
    // stated size to find the third frame.
    HnMsOpenalHeader_t roster = Header();
    roster.bytes_including_header = sizeof roster;
    roster.roster_update = 1;
    roster.roster_user_hash = 2;
    Append(bytes, roster, 0);
    HnMsOpenalHeader_t c = AudioHeader(3, 0, 5, 160);
    Append(bytes, c, 320, 0x31);

    MtiInboundPayloadPtr payload = MtiInboundPayload::Create(Resolver(), ToPayload(bytes));
    const MtiInboundPayloadItems &items = payload->GetItems();
    ASSERT_EQ(3u, items.size());

    // This reference points into the payload's items, so the payload has to outlive it.
    const MtiInboundAudioPayload &first = *items[0]->GetAudioPayload();
    EXPECT_FALSE(items[0]->GetRosterListUpdate());
    EXPECT_EQ(1u, first.GetUserHash());
    EXPECT_EQ(kChannelHash, first.GetSessionHash());
    EXPECT_TRUE(first.GetIsSpeaking());
    EXPECT_TRUE(first.GetIsInjectedAudio());
    EXPECT_DOUBLE_EQ(0.75, first.GetEnergy());
    EXPECT_DOUBLE_EQ(0.75, first.GetAudioPayload()->GetEnergy().GetValue());
    EXPECT_TRUE(first.GetAudioPayload()->GetIsSpeaking().GetValue());
    ASSERT_TRUE(first.GetMouth().HasValue());
    EXPECT_EQ(1.0, first.GetMouth().GetValue().GetX());
    EXPECT_EQ(-2.5, first.GetMouth().GetValue().GetY());
    EXPECT_EQ(0.125, first.GetMouth().GetValue().GetZ());
    // The header gives only a mouth position, so the orientation must keep the value of a default
    // Position.
    EXPECT_EQ(Position().GetAt()[2], first.GetMouth().GetValue().GetAt()[2]);

    // Decoded PCM is plain PCM at the codec's rate; the encoded bytes keep
    // the codec's format, also where they ride on the PCM payload.
    const MediaPayload &pcm = *first.GetAudioPayload();
    EXPECT_EQ(MediaFormat(CodecTypeNone, 48000, 16, 1), pcm.GetMediaFormat());
    ASSERT_EQ(1920u, pcm.GetPayloadDataSize());
    EXPECT_EQ(0x21, pcm.GetPayloadData()[0]);
    // The last byte proves that the whole block was copied: 0x21 + 1919 is 1952, which is 160 once
    // cut to eight bits.
    EXPECT_EQ(uint8_t(0x21 + 1919), pcm.GetPayloadData()[1919]);
    const MediaPayload &encoded = *first.GetEncodedPayload();
    EXPECT_EQ(MediaFormat(CodecTypeOpus, 48000, 16, 1), encoded.GetMediaFormat());
    ASSERT_EQ(80u, encoded.GetPayloadDataSize());
    EXPECT_EQ(0, std::memcmp(a.encoded_data, encoded.GetPayloadData(), 80));
    // The encoded bytes can be reached in two ways, as a payload of their own and attached to the
    // PCM. Both must hold the same 80 bytes.
    ASSERT_EQ(80u, pcm.GetEncodedDataSize());
    EXPECT_EQ(0, std::memcmp(a.encoded_data, pcm.GetEncodedData(), 80));
    EXPECT_EQ(CodecTypeOpus, pcm.GetEncodedDataFormat().GetCodecType());

    EXPECT_FALSE(items[1]->GetAudioPayload());
    ASSERT_TRUE(items[1]->GetRosterListUpdate());
    EXPECT_EQ(2u, items[1]->GetRosterListUpdate()->GetUserHash().GetValue());

    const MtiInboundAudioPayload &third = *items[2]->GetAudioPayload();
    EXPECT_FALSE(third.GetIsSpeaking());
    EXPECT_FALSE(third.GetMouth().HasValue());
    EXPECT_EQ(MediaFormat(CodecTypeNone, 8000, 16, 1), third.GetAudioPayload()->GetMediaFormat());
    EXPECT_EQ(MediaFormat(CodecTypePcmu, 8000, 16, 1), third.GetEncodedPayload()->GetMediaFormat());
    // The header named user 3, but that hash is kept on the audio payload. The item's own hash
    // stays 0.
    EXPECT_EQ(0u, items[2]->GetUserHash());
}

TEST(MtiInboundPayload, EncodingTypesGiveTheirFormats) {
    struct Case {
        uint32_t type;
        MediaFormat encoded;
        bool logged;
    } cases[] = {
        {1, MediaFormat(CodecTypeSiren143d, 32000, 16, 1), false},
        {3, MediaFormat(CodecTypeSpeex, 16000, 16, 1), false},
        {5, MediaFormat(CodecTypePcmu, 8000, 16, 1), false},
        {8, MediaFormat(CodecTypeSiren73d, 16000, 16, 1), false},
        {9, MediaFormat(CodecTypeOpus, 48000, 16, 1), false},
        {7, MediaFormat(), true},
        {0, MediaFormat(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        CapturingLog log;
        Bytes bytes;
        // Ten samples are 20 bytes of PCM. The length has no bearing on the format, which follows
        // from the encoding type alone.
        Append(bytes, AudioHeader(1, 2, c.type, 10), 20);
        MtiInboundPayloadPtr payload = MtiInboundPayload::Create(Resolver(), ToPayload(bytes));
        ASSERT_EQ(1u, payload->GetItems().size());
        const MtiInboundAudioPayload &audio = *payload->GetItems()[0]->GetAudioPayload();
        EXPECT_EQ(c.encoded, audio.GetEncodedPayload()->GetMediaFormat());
        // The expected PCM format is the encoded one with only the codec removed. An unknown type
        // therefore gives a default format, but still an item.
        MediaFormat pcm = c.encoded;
        pcm.SetCodecType(CodecTypeNone);
        EXPECT_EQ(pcm, audio.GetAudioPayload()->GetMediaFormat());
        // A known type must log nothing and an unknown one exactly one line, so a repeated message
        // fails as well.
        ASSERT_EQ(c.logged ? 1u : 0u, log.Count());
        if (c.logged) {
            // Only the beginning is compared, because the asserted condition goes on to name
            // further types.
            EXPECT_EQ(0u, log.Lines()[0].find("Assertion Failure - 'header->encoding_type == "
                                              "VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN14_32000 || "));
        }
    }
}

TEST(MtiInboundPayload, SizeRuleFailuresKeepEarlierItems) {
    const char *kShort = "Assertion Failure - 'header->bytes_including_header >= payload->GetPayloadDataSize()'";
    const char *kPcm =
        "Assertion Failure - 'header->bytes_including_header >= (sizeof(HnMsOpenalHeader_t) + "
        "header->decoded_data_size_bytes)'";
    // The stated sizes and the bytes present are separate fields, so each row can break one rule
    // at a time.
    struct Case {
        const char *name;
        uint32_t bytesIncludingHeader;
        uint32_t decoded;
        uint32_t pcmBytes;  // actually present
        const char *logged;
        bool next;  // a good frame follows
    } cases[] = {
        {"frame shorter than its header", 100, 0, 0, kShort, true},
        {"zero byte count", 0, 0, 0, kShort, true},
        {"pcm beyond the frame", 600, 100, 16, kPcm, true},
        {"decoded size wraps", 600, 0xFFFFFFF0u, 16, kPcm, true},
        {"frame beyond the payload", 584 + 400, 400, 40, nullptr, false},
    };
    // In the third row 584 + 100 = 684 exceeds the stated 600. In the fourth a 32-bit sum of 584
    // and 0xFFFFFFF0 would wrap to 568 and seem to fit. The last row claims 984 bytes but has 624,
    // which ends the reading without a log line.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CapturingLog log;
        Bytes bytes;
        Append(bytes, AudioHeader(1, 2, 1, 640), 1280);
        HnMsOpenalHeader_t bad = AudioHeader(2, 2, 1, 0);
        // The sizes are overwritten after the helper has filled in matching ones; the rest of the
        // header stays valid, so only the sizes can cause the rejection.
        bad.bytes_including_header = c.bytesIncludingHeader;
        bad.decoded_data_size_bytes = c.decoded;
        Append(bytes, bad, c.pcmBytes);
        // The frame of user 3 is good but must not show up: reading stops at the bad frame, as its
        // size cannot be used to find the next one. The last row leaves it out because its bytes
        // would fill the missing part.
        if (c.next) Append(bytes, AudioHeader(3, 2, 1, 640), 1280);
        MtiInboundPayloadPtr payload = MtiInboundPayload::Create(Resolver(), ToPayload(bytes));
        ASSERT_EQ(1u, payload->GetItems().size());
        EXPECT_EQ(1u, payload->GetItems()[0]->GetAudioPayload()->GetUserHash());
        if (c.logged) {
            ASSERT_EQ(1u, log.Count());
            EXPECT_EQ(c.logged, log.Lines()[0]);
        } else {
            EXPECT_TRUE((log.Count() == 0));
        }
    }
}

TEST(MtiInboundPayload, FramesWithoutAudio) {
    Bytes bytes;
    HnMsOpenalHeader_t pcmOnly = AudioHeader(1, 2, 1, 640);
    // Audio is attached only when both encoded bytes and PCM are present. This frame lacks the
    // first and the next one lacks the second.
    pcmOnly.encoded_data_size_bytes = 0;
    Append(bytes, pcmOnly, 1280);
    HnMsOpenalHeader_t encodedOnly = AudioHeader(2, 2, 1, 0);
    Append(bytes, encodedOnly, 0);
    Append(bytes, AudioHeader(3, 2, 1, 640), 1280);
    bytes.resize(bytes.size() + 100);  // a tail shorter than a header is left
    MtiInboundPayloadPtr payload = MtiInboundPayload::Create(Resolver(), ToPayload(bytes));
    const MtiInboundPayloadItems &items = payload->GetItems();
    // Frames with neither audio nor roster data still give items, so positions in the list match
    // the frames. The 100 bytes at the end add none.
    ASSERT_EQ(3u, items.size());
    EXPECT_FALSE(items[0]->GetAudioPayload());
    EXPECT_FALSE(items[0]->GetRosterListUpdate());
    EXPECT_FALSE(items[1]->GetAudioPayload());
    EXPECT_TRUE(items[2]->GetAudioPayload());
}

TEST(MtiInboundPayload, EncodedSizeIsHeldToItsField) {
    Bytes bytes;
    HnMsOpenalHeader_t h = AudioHeader(1, 2, 9, 960);
    // The field holds 160 bytes, so a claim of 300 must be cut to that and not read into what
    // follows it.
    h.encoded_data_size_bytes = 300;
    Append(bytes, h, 1920);
    MtiInboundPayloadPtr payload = MtiInboundPayload::Create(Resolver(), ToPayload(bytes));
    ASSERT_EQ(1u, payload->GetItems().size());
    EXPECT_EQ(160u, payload->GetItems()[0]->GetAudioPayload()->GetEncodedPayload()->GetPayloadDataSize());
}

// Gives null when the frame does not yield exactly one item or the item has no roster update, so
// callers assert the result before using it. The returned pointer keeps the update alive after the
// payload is gone.
SmartPtr<MtiInboundRosterListUpdate> ReadRoster(const HnMsOpenalHeader_t &h) {
    Bytes bytes;
    Append(bytes, h, 0);
    MtiInboundPayloadPtr payload = MtiInboundPayload::Create(Resolver(), ToPayload(bytes));
    if (payload->GetItems().size() != 1) return nullptr;
    return payload->GetItems()[0]->GetRosterListUpdate();
}

HnMsOpenalHeader_t RosterHeader(uint32_t flags) {
    HnMsOpenalHeader_t h = Header();
    h.bytes_including_header = sizeof h;
    h.roster_update = 1;
    h.roster_flags = flags;
    h.roster_user_hash = 0xAB;
    // This hash differs from session_hash on purpose. The update must report 0xCD, while
    // session_hash serves to resolve a bare user name.
    h.roster_session_hash = 0xCD;
    h.session_hash = kChannelHash;
    return h;
}

// -1 for an absent field, else the value as a number.
template <class T>
int N(const HalynSystem::Nullable<T> &v) {
    // Booleans and enum values both become plain numbers, so one table can check fields of
    // different types, and -1 keeps "absent" apart from "false".
    return v.HasValue() ? int(v.GetValue()) : -1;
}

TEST(MtiInboundRosterListUpdate, FlagsGiveTheFields) {
    typedef MtiInboundRosterListUpdate R;
    // The on/off fields use two bits each: the lower one says that the field is present, the upper
    // one turns its value to false. So 0x1 gives in-audio 1, 0x3 gives 0 and 0x0 leaves it absent.
    struct Case {
        uint32_t flags;
        // Lambdas without captures convert to plain function pointers, which lets each row name
        // the getter it tests.
        int (*read)(const R &);
        int expected;
    } cases[] = {
        {0x1, [](const R &r) { return N(r.GetInAudio()); }, 1},
        {0x3, [](const R &r) { return N(r.GetInAudio()); }, 0},
        {0x0, [](const R &r) { return N(r.GetInAudio()); }, -1},
        {0xC, [](const R &r) { return N(r.GetModeratorMutedAudio()); }, 0},
        {0x10, [](const R &r) { return N(r.GetLocallyMutedAudio()); }, 1},
        {0x40, [](const R &r) { return N(r.GetLeftAudioReason()); }, 1},
        {0xC0, [](const R &r) { return N(r.GetLeftAudioReason()); }, 2},
        {0x1000C0, [](const R &r) { return N(r.GetLeftAudioReason()); }, 3},
        {0x100000, [](const R &r) { return N(r.GetLeftTextReason()); }, 3},
        {0xC000, [](const R &r) { return N(r.GetLeftTextReason()); }, 2},
        {0x300, [](const R &r) { return N(r.GetInText()); }, 0},
        {0x400, [](const R &r) { return N(r.GetModeratorMutedText()); }, 1},
        {0x3000, [](const R &r) { return N(r.GetLocallyMutedText()); }, 0},
        {0x200000, [](const R &r) { return N(r.GetSessionAuthorizationRole()); }, 0},
        {0x400000, [](const R &r) { return N(r.GetSessionAuthorizationRole()); }, 1},
        {0x600000, [](const R &r) { return N(r.GetSessionAuthorizationRole()); }, 2},
        {0x0, [](const R &r) { return N(r.GetSessionAuthorizationRole()); }, -1},
        {0x80000, [](const R &r) { return N(r.GetIsAnonymousLogin()); }, 1},
        {0x0, [](const R &r) { return N(r.GetIsAnonymousLogin()); }, 0},
        {0x0, [](const R &r) { return N(r.GetTyping()); }, -1},
    };
    // For the reason for leaving audio, 0x40 gives 1 and 0xC0 gives 2, but 0x100000 on top
    // overrides both with 3. The role counts upward from 0x200000, and the anonymous flag reads 0
    // instead of absent when its bit is clear.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags);
        SmartPtr<R> r = ReadRoster(RosterHeader(c.flags));
        ASSERT_TRUE(r);
        EXPECT_EQ(c.expected, c.read(*r));
        // Both hashes are set whatever the flags say, even in the rows where these are zero.
        EXPECT_EQ(0xABu, r->GetUserHash().GetValue());
        EXPECT_EQ(0xCDu, r->GetSessionHash().GetValue());
    }
}

TEST(MtiInboundRosterListUpdate, OptionalFieldsFollowTheirFlags) {
    // The flags are zero while the fields below are filled in, so values without their flag must
    // be ignored.
    HnMsOpenalHeader_t h = RosterHeader(0);
    h.roster_state = 0x2;
    h.roster_available_codecs = 0x17;
    std::strcpy(h.display_name, "Alice");
    std::strcpy(h.roster_alias_name, "ally");
    std::strcpy(h.roster_tag_name, "t1");
    SmartPtr<MtiInboundRosterListUpdate> none = ReadRoster(h);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->GetTyping().HasValue());
    EXPECT_FALSE(none->GetDisplayName().HasValue());
    EXPECT_FALSE(none->GetAliasName().HasValue());
    EXPECT_FALSE(none->GetTagName().HasValue());
    // This is a plain number with no absent state, so 0 is what a missing flag gives.
    EXPECT_EQ(0u, none->GetAvailableCodecs());
    EXPECT_FALSE(none->GetUri().HasValue());

    h.roster_flags = 0x10000 | 0x20000 | 0x40000 | 0x1000000 | 0x2000000;
    // A text field without its terminator ends at 64 characters.
    std::memset(h.display_name, 'D', sizeof h.display_name);
    SmartPtr<MtiInboundRosterListUpdate> all = ReadRoster(h);
    ASSERT_TRUE(all);
    // The state value 0x2 raises the hand only. Typing is therefore present but false, unlike the
    // first update, where it was absent.
    EXPECT_FALSE(all->GetTyping().GetValue());
    EXPECT_TRUE(all->GetHandRaised().GetValue());
    EXPECT_EQ(String(std::string(64, 'D').c_str()), all->GetDisplayName().GetValue());
    EXPECT_EQ(String("ally"), all->GetAliasName().GetValue());
    EXPECT_EQ(String("t1"), all->GetTagName().GetValue());
    EXPECT_EQ(0x17u, all->GetAvailableCodecs());
}

TEST(MtiInboundRosterListUpdate, UriFromTextOrBareUserName) {
    struct Case {
        const char *name;
        const char *text;
        // This goes into the header's session_hash, the one used to look up the host for a bare
        // name.
        uint32_t sessionHash;
        bool present;
        const char *uri;  // full text
        size_t logged;
    } cases[] = {
        {"bare name, resolvable session", "bob", kChannelHash, true, "sip:bob@voice.example.org", 0},
        {"bare name with blank", "bob smith", kChannelHash, true, "sip:bob%20smith@voice.example.org", 0},
        {"bare name, unknown session", "bob", 0x999, false, "", 0},
        {"full uri", "sip:carol@example.org", 0x999, true, "sip:carol@example.org", 0},
        {"empty text", "", kChannelHash, false, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CapturingLog log;
        HnMsOpenalHeader_t h = RosterHeader(0x1);
        // With the known hash "bob" takes the channel's host without its port. With 0x999 there is
        // no host and the URI stays absent, while a full URI does not need the lookup.
        h.session_hash = c.sessionHash;
        std::strcpy(h.roster_uri, c.text);
        SmartPtr<MtiInboundRosterListUpdate> r = ReadRoster(h);
        ASSERT_TRUE(r);
        ASSERT_EQ(c.present, r->GetUri().HasValue());
        if (c.present) {
            EXPECT_EQ(String(c.uri), r->GetUri().GetValue().GetFullUri());
        }
        // No row may log anything: an unknown session or an empty text is an ordinary case, not an
        // assertion.
        EXPECT_EQ(c.logged, log.Count());
    }
}

TEST(MtiInboundRosterListUpdate, EqualityAndText) {
    SmartPtr<MtiInboundRosterListUpdate> a = MtiInboundRosterListUpdate::Create();
    SmartPtr<MtiInboundRosterListUpdate> b = MtiInboundRosterListUpdate::Create();
    EXPECT_TRUE(*a == *b);
    a->SetAliasName("x");
    a->SetTagName("y");
    a->SetIsAnonymousLogin(true);
    a->SetSessionAuthorizationRole(ParticipantTypeOwner);
    // Alias, tag, anonymous login and role take no part in the comparison, so a change in these
    // alone does not make two updates differ.
    EXPECT_TRUE(*a == *b);
    a->SetInAudio(false);
    // Set to false is not the same as not set, so the updates differ until the other one is given
    // the same value.
    EXPECT_FALSE(*a == *b);
    b->SetInAudio(false);
    EXPECT_TRUE(*a == *b);
    b->SetAvailableCodecs(1);
    EXPECT_FALSE(*a == *b);

    SmartPtr<MtiInboundRosterListUpdate> t = MtiInboundRosterListUpdate::Create();
    t->SetUserHash(5);
    t->SetInAudio(true);
    t->SetLeftAudioReason(LeftChannelReasonBanned);
    // An unset session hash is printed as "(not set)", while other unset fields, such as the
    // display name, are left out altogether.
    EXPECT_EQ(String("{ MtiInboundRosterListUpdate m_refCnt=1 m_userHash=5 m_sessionHash=(not set) "
                     "m_availableCodecs=0 m_inAudio=1 m_leftAudioReason=LeftChannelReasonBanned }"),
              t->ToString());
}

TEST(MtiInboundAudioPayload, AccessorsAndDetach) {
    MediaPayloadPtr pcm(new MediaPayload(MediaFormat(CodecTypeNone, 16000, 16, 1), 640));
    // A null encoded payload is accepted. The energy and the other setters below work without it.
    SmartPtr<MtiInboundAudioPayload> a = MtiInboundAudioPayload::Create(pcm, MediaPayloadPtr());
    a->SetEnergy(0.5);
    a->SetIsSpeaking(true);
    a->SetUserHash(7);
    // Setting the energy on the item also writes it to the PCM payload, so it travels with the
    // audio once that is detached.
    EXPECT_EQ(0.5, a->GetAudioPayload()->GetEnergy().GetValue());
    EXPECT_EQ(String("MtiInboundAudioPayload m_refCnt=1 m_isSpeaking=1 m_energy=0.5 m_userHash=7 m_sessionHash=0"),
              a->ToString());
    MediaPayloadPtr taken = a->DetachPCMEncodedAudioPayload();
    ASSERT_TRUE(taken);
    EXPECT_EQ(640u, taken->GetPayloadDataSize());
    // Detaching hands the payload over: the caller holds the PCM and the item keeps none.
    EXPECT_FALSE(a->GetAudioPayload());
    EXPECT_EQ(String("MtiInboundPayloadItem m_refCnt=1 m_userHash=0 m_sessionHash=0"),
              MtiInboundPayloadItem::Create()->ToString());
}

TEST(MtiInboundPayload, DecodedTalkersMix) {
    Bytes bytes;
    Append(bytes, AudioHeader(1, 2, 8, 320), 640, 0x01);
    Append(bytes, AudioHeader(2, 2, 8, 320), 640, 0x02);
    MtiInboundPayloadPtr payload = MtiInboundPayload::Create(Resolver(), ToPayload(bytes));
    ASSERT_EQ(2u, payload->GetItems().size());
    // The payloads are detached first, so the mix can be written into the first talker's own
    // buffer.
    MediaPayloadPtr mix = payload->GetItems()[0]->GetAudioPayload()->DetachPCMEncodedAudioPayload();
    MediaPayloadPtr other = payload->GetItems()[1]->GetAudioPayload()->DetachPCMEncodedAudioPayload();
    int16_t a, b;
    std::memcpy(&a, mix->GetPayloadData(), 2);
    std::memcpy(&b, other->GetPayloadData(), 2);
    CapturingLog log;
    mix->Mix(*other);
    EXPECT_TRUE((log.Count() == 0));
    int16_t sum;
    std::memcpy(&sum, mix->GetPayloadData(), 2);
    // On a little-endian machine the first samples are 0x0201 = 513 and 0x0302 = 770, giving 1283.
    // That is far from the 16-bit limit, so a plain sum is expected with no scaling.
    EXPECT_EQ(a + b, sum);
}

// Seeded mutations of valid frame sequences; each payload is exactly sized.
TEST(MtiInboundPayloadFuzz, MutatedFramesNeverCrash) {
    Bytes seed;
    HnMsOpenalHeader_t a = AudioHeader(1, kChannelHash, 9, 960);
    a.flags = 0x920;
    Append(seed, a, 1920);
    // Setting every roster flag makes the reader go through all the optional fields, including the
    // texts and the bare name.
    HnMsOpenalHeader_t r = RosterHeader(0xFFFFFFFF);
    std::strcpy(r.roster_uri, "bob");
    Append(seed, r, 0);
    Append(seed, AudioHeader(3, 0, 5, 160), 320);
    // These are byte offsets into a 584-byte header. Aiming at them hits sizes, flags and text far
    // more often than random positions in the PCM would.
    const size_t fields[] = {0, 4, 8, 12, 16, 20, 128, 132, 152, 217, 282, 347, 412, 416, 580};
    // The fixed seed makes the mutations the same on every run, so a failing input can be produced
    // again.
    std::mt19937 rng(1228);
    CapturingLog log;  // keeps the assertions off the console
    // The time limit keeps slow builds from running through all 20000 rounds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int runs = 0;
    for (; runs < 20000 && std::chrono::steady_clock::now() < deadline; ++runs) {
        Bytes data = seed;
        for (int i = 1 + int(rng() % 6); i > 0; --i) {
            // One time in three the change lands in the second frame, the roster header, which
            // starts at 584 + 1920 = 2504. Otherwise it lands in the first.
            size_t frame = (rng() % 3 == 0) ? 584 + 1920 : 0;
            size_t at = frame + fields[rng() % (sizeof fields / sizeof fields[0])] + rng() % 4;
            // An earlier round may have shortened the data, so the position is checked again
            // before each write.
            if (at < data.size()) data[at] = uint8_t(rng());
            // The new length is always below the old one and may be zero. The test for empty data
            // prevents a remainder by zero in the next round.
            if (rng() % 8 == 0 && !data.empty()) data.resize(rng() % data.size());
            if (rng() % 8 == 0 && data.size() >= 4) {
                // Values from 0 to 4999 fall on both sides of the header size of 584 and of the
                // seed's total of 3992 bytes, so too short and too long are both tried.
                uint32_t v = rng() % 5000;
                std::memcpy(&data[0], &v, 4);
            }
        }
        MtiInboundPayloadPtr payload = MtiInboundPayload::Create(Resolver(), ToPayload(data));
        // Every item uses up at least one whole header, so there can never be more items than
        // headers that fit in the data.
        ASSERT_LE(payload->GetItems().size(), data.size() / 584);
        for (const auto &item : payload->GetItems()) {
            // Building the text reads the update's fields, which brings a badly copied string to
            // light.
            if (item->GetRosterListUpdate()) item->GetRosterListUpdate()->ToString();
        }
        log.Clear();
    }
    // Guards against a pass that tested next to nothing because the deadline came first.
    EXPECT_GT(runs, 100);
}

}  // namespace
