// The connectivity diagnostic. NetworkDiagnosticProxy lives on the command
// handler's apartment and takes no lock: each run downloads the prelogin
// there, then runs the test sequence on the diagnostic's own apartment
// thread ("Halyn Network Diagnostic", started with the proxy and kept until
// the library shuts down), which the run blocks for its whole length; runs
// queue there one behind the other. NetworkDiagnostic is the object on that
// thread.
#pragma once

#include "halyn.client/NetworkDiagnosticImpl.h"
#include "halyn.client/NetworkDiagnosticResult.h"
#include "halyn.system/ApartmentId.h"
#include "halyn.system/AsyncResult.h"
#include "halyn.system/AutoPtr.h"
#include "halyn.system/Box.h"
#include "halyn.system/HttpConnectionPool.h"
#include "halyn.system/HttpUrl.h"
#include "halyn.system/InvokableObject.h"
#include "halyn.system/MethodResult.h"
#include "halyn.system/ObjectProxy.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/String.h"
#include "halyn.system/Time.h"
#include "halyn.web/WebClient.h"

namespace HalynClient {

class NetworkDiagnostic;
typedef HalynSystem::SmartPtr<NetworkDiagnostic> NetworkDiagnosticPtr;

class NetworkDiagnostic : public HalynSystem::InvokableObject {
    HALYN_CLASS_NAME(NetworkDiagnostic, HalynSystem::InvokableObject)

public:
    static NetworkDiagnosticPtr Create(const HalynSystem::MessageHandlerId &id);
    ~NetworkDiagnostic() override;

    // The whole test sequence with the prelogin's values; never an error.
    HalynSystem::MethodResult<HalynSystem::AutoPtr<HalynSystem::Box<NetworkDiagnosticResult>>> Run(
        const HalynSystem::String &wellKnownIp, const HalynSystem::String &stunServer,
        const HalynSystem::String &echoServer, unsigned short echoPort, const HalynSystem::TimeSpan &timeout);

private:
    explicit NetworkDiagnostic(const HalynSystem::MessageHandlerId &id);

    NetworkDiagnosticImpl *m_impl;  // owned
};

class NetworkDiagnosticProxy;
typedef HalynSystem::SmartPtr<NetworkDiagnosticProxy> NetworkDiagnosticProxyPtr;

class NetworkDiagnosticProxy : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(NetworkDiagnosticProxy, HalynSystem::SharedStaObject)

public:
    // A web client for serverUrl on the pool, and the diagnostic's thread.
    static NetworkDiagnosticProxyPtr Create(const HalynSystem::HttpUrl &serverUrl,
                                            const HalynSystem::HttpConnectionPoolPtr &pool);
    ~NetworkDiagnosticProxy() override;

    // Starts a run; never fails at once. The callback runs on this apartment.
    HalynSystem::AsyncResultPtr BeginRun(const HalynSystem::AsyncCallbackPtr &callback,
                                         const HalynSystem::SharedStaObjectPtr &state);
    // The finished result, or a default one (every test not run) with the
    // error of the prelogin download or of the call to the diagnostic.
    HalynSystem::MethodResult<NetworkDiagnosticResult> EndRun(const HalynSystem::AsyncResultPtr &ar);

    void OnPreloginDownloadCompleted(const HalynSystem::AsyncResultPtr &ar);
    void OnDiagnosticCompleted(const HalynSystem::AsyncResultPtr &ar);

    const HalynSystem::ApartmentId &GetDiagnosticApartment() const { return m_diagnosticApartment; }

private:
    NetworkDiagnosticProxy(const HalynSystem::HttpUrl &serverUrl, const HalynSystem::HttpConnectionPoolPtr &pool);

    HalynSystem::ObjectProxyPtr m_diagnostic;
    HalynSystem::ApartmentId m_diagnosticApartment;
    HalynWeb::WebClientPtr m_webClient;
};

}  // namespace HalynClient
