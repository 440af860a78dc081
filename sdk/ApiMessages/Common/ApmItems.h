// Lists of entity records in XML: a container element with one element per
// entry, written from and read into a pointer array with its count.
#pragma once

#include "halyn.system/Errors.h"
#include "halyn.system/XmlDocument.h"
#include "sdk/ApiMessages/Common/ApmCommon.h"
#include "sdk/ApiMessages/Common/ApmEntities.h"
#include "sdk/ApiMessages/Common/ApmXmlCodec.h"

// Writes the container (always, or only when count > 0) and one item per
// set entry; a NULL list or a count below 1 writes no items.
template <typename T>
void WriteItems(const HalynSystem::XmlElement &parent, const char *container, const char *item, T *const *list,
                int count, bool always, void (*write)(const HalynSystem::XmlElement &, const T &)) {
    if (!always && count <= 0) return;
    HalynSystem::XmlElement holder = AddChildNode(parent, container);
    if (!list) return;
    for (int i = 0; i < count; ++i)
        if (list[i]) write(AddChildNode(holder, item), *list[i]);
}

// Collects the items that query finds below parent, each read with paths
// relative to its element. The count and the array come first, so that a
// failing read leaves NULL slots behind that the record's release frees.
template <typename T, typename Create>
uint32_t ReadItems(const HalynSystem::XmlElement &parent, const char *query, T **&list, int &count,
                   void (*listCreate)(int, T ***), Create create,
                   uint32_t (*read)(const HalynSystem::XmlElement &, T &)) {
    HalynSystem::XmlNodeSet items = parent.XPathGetNodeSet(query).GetValue();
    const int n = static_cast<int>(items.u_get_nb_node_in_set());
    listCreate(n, &list);
    if (n > 0 && !HN_CHECK(list != nullptr, "list != NULL")) return HalynSystem::kErrorNoReason;
    count = n;
    for (int i = 0; i < n; ++i) {
        create(&list[i]);
        if (!HN_CHECK(list[i] != nullptr, "record != NULL")) return HalynSystem::kErrorNoReason;
        if (uint32_t e = read(items.XNp_get_node_in_set(static_cast<unsigned int>(i)).ToElement(), *list[i])) return e;
    }
    return 0;
}

// One list item through its field table, by child names.
template <const ApmRecordDesc &D, typename T>
void ApmWriteItem(const HalynSystem::XmlElement &item, const T &record) {
    ApmWriteFields(D, &record, item);
}
template <const ApmRecordDesc &D, typename T>
uint32_t ApmReadItem(const HalynSystem::XmlElement &item, T &record) {
    return ApmReadFieldsIn(D, &record, item, item);
}

// The Custom hooks of a list member: Rec's list/count written as container
// with one item per entry (the container always, or only when count > 0),
// read from query; need, when not NULL, is a path that must exist.
#define APM_LIST_HOOKS(var, Rec, list, count, container, item, always, query, need, entity, listname, itemDesc) \
    constexpr ApmCustom var {                                                                                   \
        [](const void *r, const HalynSystem::XmlElement &at) {                                                  \
            auto *x = static_cast<const Rec *>(r);                                                              \
            WriteItems(at, container, item, x->list, x->count, always, ApmWriteItem<itemDesc, hn_##entity>);    \
        },                                                                                                      \
            [](void *r, const HalynSystem::XmlElement &start) -> uint32_t {                                     \
                auto *x = static_cast<Rec *>(r);                                                                \
                const char *required = need;                                                                    \
                if (required)                                                                                   \
                    if (uint32_t e = start.XPathGetNode(required).GetError()) return e;                         \
                return ReadItems(start, query, x->list, x->count, listname##_create_internal,                   \
                                 hn_##entity##_create_internal, ApmReadItem<itemDesc, hn_##entity>);            \
            },                                                                                                  \
            [](void *r) {                                                                                       \
                auto *x = static_cast<Rec *>(r);                                                                \
                listname##_free_internal(x->list, x->count);                                                    \
                x->list = nullptr;                                                                              \
                x->count = 0;                                                                                   \
            },                                                                                                  \
    }

// URI lists: one text with a newline after each URI. Written as container
// with one item per non-empty piece (NULL writes an empty container); read
// from query with a newline after every item text, "" when there is none.
void ApmWriteUriList(const HalynSystem::XmlElement &parent, const char *container, const char *item, const char *list);
uint32_t ApmReadUriList(const HalynSystem::XmlElement &start, const char *query, char *&list);
