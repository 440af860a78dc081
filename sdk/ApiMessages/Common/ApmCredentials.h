// The administrator credentials block of the account-administration requests.
#pragma once

#include "halyn.system/XmlDocument.h"
#include "halyn/hn_api_entities.h"

// Appends AdminUsername, AdminPassword, GrantDocument and ServerUrl.
void to_xml(const HalynSystem::XmlElement &element, const hn_generic_credentials &credentials);
// Reads the four texts below the Request root, each required; 0 or the
// first missing element's error.
uint32_t from_xml(const HalynSystem::XmlDocument &document, hn_generic_credentials &credentials);

// The same four texts below the Request root of start, each required; each
// replaces (and releases) the field's old text.
uint32_t from_xml(const HalynSystem::XmlElement &start, hn_generic_credentials &credentials);

#include "sdk/ApiMessages/Common/ApmRecord.h"
#include "sdk/ApiMessages/Common/ApmEntities.h"

// The Custom line of a request whose member `credentials` holds the block.
template <typename T>
struct ApmCredentialsLine {
    static constexpr ApmCustom hooks{
        [](const void *r, const HalynSystem::XmlElement &at) { to_xml(at, static_cast<const T *>(r)->credentials); },
        [](void *r, const HalynSystem::XmlElement &start) { return from_xml(start, static_cast<T *>(r)->credentials); },
        [](void *r) { hn_free_credentials(&static_cast<T *>(r)->credentials); },
    };
};
