// The XML item of one audio device: its children inside an element the
// caller names. Shared by every record that carries a device.
#pragma once

#include "halyn.system/MethodResult.h"
#include "halyn.system/XmlDocument.h"
#include "halyn/hn_api_entities.h"

// Adds Device and, unless HALYN_CLEVEL is set and not empty, DisplayName and
// Type (only for a known type). A NULL device adds nothing.
void device_to_xml(const HalynSystem::XmlNode &parent, const hn_device *device);

// A new device (the caller owns it) from the item inside element. An item
// without a Device child gives success and NULL: the writers leave a device
// without an id out, and that must read back. 3003 for an unknown Type word.
HalynSystem::MethodResult<hn_device *> device_from_xml(const HalynSystem::XmlElement &element);
