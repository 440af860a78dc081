// The registry through which every request and response record is created
// and released: type id -> create and destroy function.
//
// Thread-safe: RegClass, Create, ClassRegistered and Destroy may be called
// from any thread. The lock guards only the lookup; the create and destroy
// functions run after it is released, so they may allocate through the
// application's hooks and call back into the factory.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "sdk/ApiMessages/Common/ApiMessageTypeId.h"

using ApmCreateFunction = hn_message_base *(*)(const ApiMessageTypeId &type);
using ApmDestroyFunction = void (*)(hn_message_base *message);

class ApiMessageClassFactoryRegistration {
public:
    ApiMessageClassFactoryRegistration() = default;
    ApiMessageClassFactoryRegistration(const ApiMessageTypeId &type, ApmCreateFunction create,
                                       ApmDestroyFunction destroy)
        : m_type(type), m_create(create), m_destroy(destroy) {}
    ApiMessageClassFactoryRegistration(hn_request_type t, ApmCreateFunction create, ApmDestroyFunction destroy)
        : ApiMessageClassFactoryRegistration(ApiMessageTypeId(t), create, destroy) {}
    ApiMessageClassFactoryRegistration(hn_response_type t, ApmCreateFunction create, ApmDestroyFunction destroy)
        : ApiMessageClassFactoryRegistration(ApiMessageTypeId(t), create, destroy) {}

    const ApiMessageTypeId &GetType() const { return m_type; }
    ApmCreateFunction GetCreate() const { return m_create; }
    ApmDestroyFunction GetDestroy() const { return m_destroy; }

private:
    ApiMessageTypeId m_type;
    ApmCreateFunction m_create = nullptr;
    ApmDestroyFunction m_destroy = nullptr;
};

class ApiMessageClassFactory {
public:
    // Created on first use (safe from any thread).
    static ApiMessageClassFactory *GetInstance();
    // At uninitialise only, when no other thread uses the factory.
    static void DestroyInstance();

    // False when the id is registered already; the first registration stays.
    bool RegClass(const ApiMessageClassFactoryRegistration &registration);
    // A new record of the type; NULL when the type is not registered or its
    // create function refuses.
    hn_message_base *Create(const ApiMessageTypeId &type);
    bool ClassRegistered(const ApiMessageTypeId &type);
    // Releases the record with its type's destroy function. alreadyLocked is
    // accepted for callers inside a destroy function; since those run outside
    // the lock, it changes nothing.
    bool Destroy(hn_message_base *message, bool alreadyLocked);

private:
    ApiMessageClassFactory();

    // Lookup under m_lock; false (after the logged check) when not found.
    bool Find(const ApiMessageTypeId &type, ApiMessageClassFactoryRegistration &out);

    static std::atomic<ApiMessageClassFactory *> m_pInstance;
    std::mutex m_lock;
    std::vector<ApiMessageClassFactoryRegistration> m_classes;  // sorted by type id
};

bool register_class_impl(hn_request_type t, ApmCreateFunction create, ApmDestroyFunction destroy);
bool register_class_impl(hn_response_type t, ApmCreateFunction create, ApmDestroyFunction destroy);
