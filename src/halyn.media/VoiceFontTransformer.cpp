/*
 * Applies a voice font to 16-bit audio in place by handing the work to a VoiceFont object. Create
 * builds and initialises the font and returns a transformer only if that succeeds, so the other
 * methods can count on a working font. Transform then runs on each payload, and Update passes a
 * new definition to the same font.
 */
#include "halyn.media/VoiceFontTransformer.h"

#include "halyn.system/Errors.h"
#include "halyn.voicefont.zelm/VoiceFont.h"

using HalynCore::MediaFormat;
using HalynCore::MediaPayload;
using HalynSystem::MethodResult;
using HalynSystem::TimeSpan;
using HalynSystem::VoidMethodResult;

namespace HalynMedia {

// Keeps the font type out of the class itself. The format and interval are filled in only after
// the font's Init has succeeded.
class VoiceFontTransformerImpl : public HalynSystem::Object {
public:
    HalynVoiceFontZelm::VoiceFontPtr font;
    MediaFormat format;
    TimeSpan frameInterval;
};

VoiceFontTransformer::VoiceFontTransformer() : m_fontId(0), m_impl(new VoiceFontTransformerImpl) {}

// m_impl is a raw pointer owned by this object and is freed only here.
VoiceFontTransformer::~VoiceFontTransformer() { delete m_impl; }

MethodResult<VoiceFontTransformerPtr> VoiceFontTransformer::Create(const VoiceFontTransform &transform,
                                                                   const MediaFormat &format,
                                                                   const TimeSpan &frameInterval) {
    return Create(transform, format, frameInterval, true);
}

MethodResult<VoiceFontTransformerPtr> VoiceFontTransformer::Create(const VoiceFontTransform &transform,
                                                                   const MediaFormat &format,
                                                                   const TimeSpan &frameInterval,
                                                                   bool buildOffTheTick) {
    VoiceFontTransformerPtr t = VoiceFontTransformerPtr::FromNew(new VoiceFontTransformer);
    t->m_impl->font = HalynVoiceFontZelm::VoiceFont::Create();
    // Set before Init, so the choice is already in place when the font is initialised.
    t->m_impl->font->SetBuildOffTheTick(buildOffTheTick);
    const uint32_t error =
        t->m_impl->font
            ->Init(transform.GetDefinition(), transform.GetDelta(), HalynSystem::String(), format, frameInterval, false)
            .GetError();
    // On failure t goes out of scope here and the half-built transformer is released with it; the
    // caller receives the font's own error code.
    if (error) return MethodResult<VoiceFontTransformerPtr>::FromError(error);
    t->m_impl->format = format;
    t->m_impl->frameInterval = frameInterval;
    t->m_fontId = transform.GetFontId();
    return MethodResult<VoiceFontTransformerPtr>(t);
}

// Passes on only the definition and the rate. The delta is not used, and the font id, format and
// interval still describe what Create was given.
VoidMethodResult VoiceFontTransformer::Update(const VoiceFontTransform &transform, uint32_t sampleRate) {
    return m_impl->font->Update(transform.GetDefinition(), sampleRate);
}

// Any depth other than 16 bits is refused with the payload untouched. The length passed on counts
// samples over all channels: 1920 bytes are 960 samples, in stereo too.
uint32_t VoiceFontTransformer::Transform(MediaPayload &payload) {
    if (payload.GetMediaFormat().GetBitsPerChannel() != 16) return HalynSystem::kErrorNoReason;
    m_impl->font->Process(reinterpret_cast<int16_t *>(payload.GetPayloadData()), payload.GetMediaFormat(),
                          payload.GetPayloadDataSize() / 2);
    return 0;
}

const MediaFormat &VoiceFontTransformer::GetMediaFormat() const { return m_impl->format; }
const TimeSpan &VoiceFontTransformer::GetFrameInterval() const { return m_impl->frameInterval; }

}  // namespace HalynMedia
