// Create and release of the state records of a diagnostic state dump and of
// their list arrays: general-heap records owning library-allocator texts and
// the lists below them.
#pragma once

#include "halyn/hn_api_state.h"

// Every state record kind.
#define APM_STATE_RECORDS(X) \
    X(participant) X(session) X(sessiongroup) X(account) X(connector) X(buddy) X(buddy_contact) X(buddy_group)

#define APM_DECLARE_STATE(x)                                              \
    void hn_state_##x##_create_internal(hn_state_##x **out);              \
    void hn_state_##x##_free_internal(hn_state_##x *record);              \
    void hn_state_##x##_list_create_internal(int n, hn_state_##x ***out); \
    void hn_state_##x##_list_free_internal(hn_state_##x **list, int n);
APM_STATE_RECORDS(APM_DECLARE_STATE)
#undef APM_DECLARE_STATE
