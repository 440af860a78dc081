// The administrator credentials block of the account-administration requests.
#pragma once

#include "halyn.system/XmlDocument.h"
#include "halyn/hn_api_entities.h"

// Appends AdminUsername, AdminPassword, GrantDocument and ServerUrl.
void to_xml(const HalynSystem::XmlElement &element, const hn_generic_credentials &credentials);
// Reads the four texts below the Request root, each required; 0 or the
// first missing element's error.
uint32_t from_xml(const HalynSystem::XmlDocument &document, hn_generic_credentials &credentials);
