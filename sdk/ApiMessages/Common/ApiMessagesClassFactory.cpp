#include "sdk/ApiMessages/Common/ApiMessagesClassFactory.h"

#include <algorithm>
#include <new>

#include "sdk/ApiMessages/Common/ApmCommon.h"

std::atomic<ApiMessageClassFactory *> ApiMessageClassFactory::m_pInstance{nullptr};

namespace {
std::mutex g_factoryCreation;

bool Before(const ApiMessageClassFactoryRegistration &r, const ApiMessageTypeId &id) { return r.GetType() < id; }
}  // namespace

ApiMessageClassFactory::ApiMessageClassFactory() {
    // Room for every type of both kinds, so registering rarely allocates.
    m_classes.reserve(256);
}

ApiMessageClassFactory *ApiMessageClassFactory::GetInstance() {
    ApiMessageClassFactory *p = m_pInstance.load(std::memory_order_acquire);
    if (p) return p;
    std::lock_guard<std::mutex> guard(g_factoryCreation);
    p = m_pInstance.load(std::memory_order_relaxed);
    if (!p) {
        p = new (std::nothrow) ApiMessageClassFactory();
        if (!HN_CHECK(p != nullptr, "m_pInstance != NULL")) return nullptr;
        m_pInstance.store(p, std::memory_order_release);
    }
    return p;
}

void ApiMessageClassFactory::DestroyInstance() {
    std::lock_guard<std::mutex> guard(g_factoryCreation);
    delete m_pInstance.exchange(nullptr, std::memory_order_acq_rel);
}

bool ApiMessageClassFactory::RegClass(const ApiMessageClassFactoryRegistration &registration) {
    const ApiMessageTypeId &id = registration.GetType();
    std::lock_guard<std::mutex> guard(m_lock);
    auto i = std::lower_bound(m_classes.begin(), m_classes.end(), id, Before);
    if (i != m_classes.end() && i->GetType() == id) return false;
    try {
        m_classes.insert(i, registration);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

bool ApiMessageClassFactory::Find(const ApiMessageTypeId &type, ApiMessageClassFactoryRegistration &out) {
    bool empty = false, found = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        empty = m_classes.empty();
        auto i = std::lower_bound(m_classes.begin(), m_classes.end(), type, Before);
        found = i != m_classes.end() && i->GetType() == type;
        if (found) out = *i;
    }
    // Logged after the lock is released: the log line is built with the
    // application's allocator and handed to its log callback.
    if (!HN_CHECK(!empty, "!m_classes.empty()")) return false;
    return HN_CHECK(found, "i != m_classes.end()");
}

hn_message_base *ApiMessageClassFactory::Create(const ApiMessageTypeId &type) {
    ApiMessageClassFactoryRegistration r;
    if (!Find(type, r)) return nullptr;
    return r.GetCreate() ? r.GetCreate()(r.GetType()) : nullptr;
}

bool ApiMessageClassFactory::ClassRegistered(const ApiMessageTypeId &type) {
    ApiMessageClassFactoryRegistration r;
    return Find(type, r);
}

bool ApiMessageClassFactory::Destroy(hn_message_base *message, bool /*alreadyLocked*/) {
    if (!HN_CHECK(message != nullptr, "message != NULL")) return false;
    ApiMessageClassFactoryRegistration r;
    if (!Find(ApiMessageTypeId(message), r)) return false;
    if (r.GetDestroy()) r.GetDestroy()(message);
    return true;
}

bool register_class_impl(hn_request_type t, ApmCreateFunction create, ApmDestroyFunction destroy) {
    ApiMessageClassFactory *f = ApiMessageClassFactory::GetInstance();
    return f && f->RegClass(ApiMessageClassFactoryRegistration(t, create, destroy));
}

bool register_class_impl(hn_response_type t, ApmCreateFunction create, ApmDestroyFunction destroy) {
    ApiMessageClassFactory *f = ApiMessageClassFactory::GetInstance();
    return f && f->RegClass(ApiMessageClassFactoryRegistration(t, create, destroy));
}
