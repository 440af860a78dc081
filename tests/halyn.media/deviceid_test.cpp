/*
 * Checks how device ids compare, order and print, and how a capture or render id opens a device.
 * Such an id pairs a DeviceId with a factory, and its Open passes the request on to that factory.
 * A counting factory stands in for real hardware: it records the arguments of the last open and
 * then fails, so the tests can see what arrived without any sound device.
 */
#include <gtest/gtest.h>

#include "halyn.media/DeviceId.h"
#include "halyn.media/DeviceInterfaces.h"
#include "halyn.system/Errors.h"

using namespace HalynMedia;
using HalynSystem::MethodResult;
using HalynSystem::SmartPtr;
using HalynSystem::String;

namespace {

// A capture-only factory that counts the opens it is asked for.
class CountingFactory : public LegacyCaptureDeviceFactory {
public:
    // The constructor is not private here, but tests go through Create so that a SmartPtr owns the
    // object from the start.
    static SmartPtr<CountingFactory> Create() { return SmartPtr<CountingFactory>::FromNew(new CountingFactory()); }
    MethodResult<CaptureDevicePtr> OpenCaptureDevice(const DeviceId &id, uint32_t rate, uint32_t bufferMs,
                                                     bool echoCancel, bool gainControl) override {
        ++opens;
        lastId = id;
        lastRate = rate;
        lastBufferMs = bufferMs;
        // True when both flags arrive as true; a single one is not enough.
        lastFlags = echoCancel && gainControl;
        return MethodResult<CaptureDevicePtr>::FromError(HalynSystem::kErrorDeviceOpenFailed);
    }
    DeviceIdList GetCaptureDeviceNames() const override { return DeviceIdList(); }
    DeviceId GetDefaultCaptureDevice(bool) const override { return DeviceId(); }
    MethodResult<DeviceId> GetCaptureDeviceId(const String &name) const override {
        // An empty name gives success with an empty id, and any other name gives an error, so both
        // kinds of result can be tested.
        if (name.empty()) return DeviceId();
        return MethodResult<DeviceId>::FromError(HalynSystem::kErrorNoSuchCaptureDevice);
    }
    int opens = 0;
    DeviceId lastId;
    uint32_t lastRate = 0;
    uint32_t lastBufferMs = 0;
    bool lastFlags = false;
};

// The constructor takes the internal name first, but ordering looks at the display name first:
// "Headset" sorts before "Mic" although both share "uid-1". The internal name decides between
// equal display names. Comparison is case-sensitive, and an id with just one of its names filled
// is not empty.
TEST(DeviceId, EqualityOrderAndText) {
    DeviceId a("uid-1", "Mic"), b("uid-1", "Headset"), c("uid-0", "Mic");
    EXPECT_NE(a, b);
    EXPECT_TRUE(b < a);  // by display name first
    EXPECT_TRUE(c < a);  // then by internal name
    EXPECT_FALSE(a < a);
    EXPECT_EQ(a, DeviceId("uid-1", "Mic"));
    EXPECT_NE(a, DeviceId("UID-1", "Mic"));
    EXPECT_TRUE(DeviceId().IsEmpty());
    EXPECT_FALSE(DeviceId("", "x").IsEmpty());
    EXPECT_STREQ("DeviceId m_displayName='Mic' m_internalName='uid-1'", a.ToString().c_str());
    EXPECT_STREQ("DeviceId", a.GetNameOfClass());
}

// Without a factory, Open returns an error and a null device instead of calling through a null
// pointer.
TEST(CaptureDeviceId, OpensThroughItsFactoryOnly) {
    SmartPtr<CountingFactory> f = CountingFactory::Create();
    CaptureDeviceId empty;
    EXPECT_TRUE(empty.IsEmpty());
    MethodResult<CaptureDevicePtr> r = empty.Open(16000, 60);
    EXPECT_EQ(HalynSystem::kErrorNoDeviceFactory, r.GetError());
    EXPECT_TRUE(r.GetValue().IsNull());
    EXPECT_EQ(0, f->opens);
    EXPECT_EQ(HalynSystem::kErrorNoDeviceFactory, RenderDeviceId().Open(16000, 60).GetError());

    // Emptiness is decided by the factory and not by the names, since an empty DeviceId can still
    // be opened through a factory.
    CaptureDeviceId id(DeviceId(), f);
    EXPECT_FALSE(id.IsEmpty());  // a factory with an empty device is not empty
    CaptureDeviceId named(DeviceId("u", "n"), f);
    EXPECT_EQ(HalynSystem::kErrorDeviceOpenFailed, named.Open(32000, 80).GetError());
    EXPECT_EQ(1, f->opens);
    EXPECT_EQ(DeviceId("u", "n"), f->lastId);
    EXPECT_EQ(32000u, f->lastRate);
    EXPECT_EQ(80u, f->lastBufferMs);
    // The caller gave just a rate and a buffer length; Open itself asks for echo cancellation and
    // gain control.
    EXPECT_TRUE(f->lastFlags);
}

// Factories are compared by identity: f1 and f2 behave alike, but ids made with them differ.
// Copying and assigning keep the same factory object, so copies stay equal.
TEST(CaptureDeviceId, EqualNeedsTheSameFactoryObject) {
    SmartPtr<CountingFactory> f1 = CountingFactory::Create(), f2 = CountingFactory::Create();
    DeviceId d("u", "n");
    EXPECT_EQ(CaptureDeviceId(d, f1), CaptureDeviceId(d, f1));
    EXPECT_NE(CaptureDeviceId(d, f1), CaptureDeviceId(d, f2));
    RenderDeviceId r1(d, f1), r2 = r1;
    EXPECT_EQ(r1, r2);
    EXPECT_NE(r1, RenderDeviceId(d, f2));
    CaptureDeviceId copy;
    copy = CaptureDeviceId(d, f2);
    EXPECT_EQ(f2.Get(), copy.GetDeviceFactory().Get());
}

// Calls that must deliver a device or look one up by name report an error, while the list and the
// default answer with empty values, so code that lists all devices needs no special case.
TEST(LegacyCaptureDeviceFactory, RenderSideRefuses) {
    SmartPtr<CountingFactory> f = CountingFactory::Create();
    EXPECT_STREQ("DeviceFactoryBase", f->GetNameOfClass());
    EXPECT_TRUE(f->IsTypeOf("DeviceFactoryBase"));
    EXPECT_EQ(HalynSystem::kErrorUnsupportedRequestType, f->OpenRenderDevice(DeviceId("u", "n"), 48000, 60).GetError());
    EXPECT_EQ(HalynSystem::kErrorUnsupportedRequestType,
              f->OpenAudioUnit(DeviceId(), 60, DeviceId(), 60, 48000, true, true).GetError());
    EXPECT_TRUE(f->GetRenderDeviceNames().empty());
    EXPECT_TRUE(f->GetDefaultSystemRenderDevice().IsEmpty());
    MethodResult<DeviceId> r = f->GetRenderDeviceId("x");
    EXPECT_EQ(HalynSystem::kErrorUnsupportedRequestType, r.GetError());
    // A failed result still holds a readable, empty id.
    EXPECT_TRUE(r.GetValue().IsEmpty());
    MethodResult<DeviceId> c = f->GetCaptureDeviceId("");
    EXPECT_TRUE(c.Succeeded());
    EXPECT_TRUE(c.GetValue().IsEmpty());
}

}  // namespace
