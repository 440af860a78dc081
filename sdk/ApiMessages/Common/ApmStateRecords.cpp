#include "sdk/ApiMessages/Common/ApmStateRecords.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "halyn/hn_memory.h"
#include "sdk/ApiMessages/Common/ApmHeapRecords.h"

namespace {

using ApmHeapRecords::FreeList;
using ApmHeapRecords::FreeTexts;
using ApmHeapRecords::NewList;

// The owned texts of each record, in release order.
#define TEXTS(x, ...) constexpr char *hn_state_##x::*k_##x[] = {__VA_ARGS__}
TEXTS(participant, &hn_state_participant::uri, &hn_state_participant::display_name);
TEXTS(session, &hn_state_session::session_handle, &hn_state_session::uri, &hn_state_session::name,
      &hn_state_session::durable_media_id);
TEXTS(sessiongroup, &hn_state_sessiongroup::sessiongroup_handle, &hn_state_sessiongroup::current_recording_filename);
TEXTS(account, &hn_state_account::account_handle, &hn_state_account::account_uri,
      &hn_state_account::account_display_name);
TEXTS(connector, &hn_state_connector::connector_handle);
TEXTS(buddy, &hn_state_buddy::buddy_uri, &hn_state_buddy::display_name, &hn_state_buddy::buddy_data);
TEXTS(buddy_contact, &hn_state_buddy_contact::display_name, &hn_state_buddy_contact::application,
      &hn_state_buddy_contact::custom_message, &hn_state_buddy_contact::contact_name, &hn_state_buddy_contact::priority,
      &hn_state_buddy_contact::id);
TEXTS(buddy_group, &hn_state_buddy_group::group_name, &hn_state_buddy_group::group_data);
#undef TEXTS

// The lists each record owns, released after its texts.
void FreeLists(hn_state_participant *) {}
void FreeLists(hn_state_buddy_contact *) {}
void FreeLists(hn_state_buddy_group *) {}
void FreeLists(hn_state_session *r) { hn_state_participant_list_free_internal(r->participants, r->participant_count); }
void FreeLists(hn_state_sessiongroup *r) { hn_state_session_list_free_internal(r->sessions, r->session_count); }
void FreeLists(hn_state_buddy *r) {
    hn_state_buddy_contact_list_free_internal(r->buddy_contacts, r->buddy_contact_count);
}
void FreeLists(hn_state_account *r) {
    hn_state_sessiongroup_list_free_internal(r->sessiongroups, r->sessiongroup_count);
    hn_state_buddy_list_free_internal(r->buddies, r->buddy_count);
    hn_state_buddy_group_list_free_internal(r->buddy_groups, r->buddy_group_count);
}
void FreeLists(hn_state_connector *r) { hn_state_account_list_free_internal(r->accounts, r->account_count); }

void Defaults(hn_state_session *r) { r->volume = 44; }
template <typename T>
void Defaults(T *) {}

}  // namespace

#define APM_DEFINE_STATE(x)                                                                   \
    void hn_state_##x##_create_internal(hn_state_##x **out) {                                 \
        if (!out) return;                                                                     \
        hn_state_##x *r = new (std::nothrow) hn_state_##x();                                  \
        if (r) {                                                                              \
            std::memset(static_cast<void *>(r), 0, sizeof *r); /* padding too */              \
            Defaults(r);                                                                      \
        }                                                                                     \
        *out = r;                                                                             \
    }                                                                                         \
    void hn_state_##x##_free_internal(hn_state_##x *record) {                                 \
        if (!record) return;                                                                  \
        FreeTexts(record, k_##x);                                                             \
        FreeLists(record);                                                                    \
        delete record;                                                                        \
    }                                                                                         \
    void hn_state_##x##_list_create_internal(int n, hn_state_##x ***out) { NewList(n, out); } \
    void hn_state_##x##_list_free_internal(hn_state_##x **list, int n) {                      \
        FreeList(list, n, hn_state_##x##_free_internal);                                      \
    }
APM_STATE_RECORDS(APM_DEFINE_STATE)
#undef APM_DEFINE_STATE
