#include "sdk/ApiMessages/Common/ApmDeviceItem.h"

#include "halyn.system/Errors.h"
#include "halyn.system/ProcessManager.h"
#include "halyn.system/StringHelper.h"
#include "halyn/hn_memory.h"
#include "sdk/ApiMessages/Common/ApiMessagesXmlSerializer.h"
#include "sdk/ApiMessages/Common/ApmEntities.h"

using namespace HalynSystem;

namespace {

struct DeviceWord {
    hn_device_type type;
    const char *word;
};

// Written by number; read in this order.
constexpr DeviceWord kWritten[] = {
    {device_type_specific_device, "SpecificDevice"},
    {device_type_default_system_device, "DefaultSystemDevice"},
    {device_type_null_device, "NullDevice"},
    {device_type_default_communication_device, "DefaultCommunicationDevice"},
};
constexpr DeviceWord kRead[] = {
    {device_type_default_system_device, "DefaultSystemDevice"},
    {device_type_default_communication_device, "DefaultCommunicationDevice"},
    {device_type_specific_device, "SpecificDevice"},
    {device_type_null_device, "NullDevice"},
};

bool ShortForm() { return !ProcessManager::GetEnvVar("HALYN_CLEVEL").empty(); }

char *Copy(const String &text) { return hn_strdup_internal(ApiMessageSerializer::UTF8ToCodePage(text).c_str()); }

}  // namespace

void device_to_xml(const XmlNode &parent, const hn_device *device) {
    if (!device) return;
    AddChildNode(parent, "Device", ApiMessageSerializer::CodePageToUTF8(String(device->device ? device->device : "")));
    if (ShortForm()) return;
    AddChildNode(parent, "DisplayName",
                 ApiMessageSerializer::CodePageToUTF8(String(device->display_name ? device->display_name : "")));
    for (const DeviceWord &w : kWritten)
        if (w.type == device->type) AddChildNode(parent, "Type", w.word);
}

MethodResult<hn_device *> device_from_xml(const XmlElement &element) {
    String id;
    if (element.XPathGetValue("//Device/text()", id).Failed()) return MethodResult<hn_device *>(nullptr);
    const bool shortForm = ShortForm();
    String type, name;
    if (!shortForm) {
        if (uint32_t e = element.XPathGetValue("//Type/text()", type).GetError())
            return MethodResult<hn_device *>::FromError(e);
        if (uint32_t e = element.XPathGetValue("//DisplayName/text()", name).GetError())
            return MethodResult<hn_device *>::FromError(e);
    }
    int number = device_type_specific_device;
    if (!shortForm) {
        const DeviceWord *found = nullptr;
        for (const DeviceWord &w : kRead)
            if (!found && StringHelper::StringCompareLiteralCaseInsensitive(type.c_str(), w.word) == 0) found = &w;
        if (!found) return MethodResult<hn_device *>::FromError(HalynSystem::kErrorNoReason);
        number = found->type;
    }
    hn_device *device = hn_device_create_internal(nullptr);
    if (!device) return MethodResult<hn_device *>::FromError(HalynSystem::kErrorNoReason);
    device->device = Copy(id);
    if (!shortForm) device->display_name = Copy(name);
    device->type = static_cast<hn_device_type>(number);
    return MethodResult<hn_device *>(device);
}
