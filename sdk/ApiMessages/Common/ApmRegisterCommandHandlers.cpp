#include <atomic>

#include "sdk/ApiMessages/Common/ApiMessagesClassFactory.h"
#include "sdk/ApiMessages/Common/ApmCommon.h"
#include "sdk/ApiMessages/Common/ApmErrors.h"
#include "sdk/ApiMessages/Common/ApmHooks.h"

namespace {

void NoBinding(hn_request_type, CommandProcessingFunction) {}
unsigned int InProcessHandle() { return 0; }
CommandProcessingFunction NoHandler(hn_request_type) { return nullptr; }
void ReleaseResponse(HalynApi::CommandHandler *, hn_resp_base *response) {
    if (response) destroy_resp_internal(response, false);
}

std::atomic<decltype(ApmCommandHooks::setCommandProcessingFunction)> g_bind{NoBinding};
std::atomic<decltype(ApmCommandHooks::getDefaultProxyHandle)> g_handle{InProcessHandle};
std::atomic<decltype(ApmCommandHooks::findHandler)> g_find{NoHandler};
std::atomic<decltype(ApmCommandHooks::postResponse)> g_post{ReleaseResponse};

template <typename F>
void SetIf(std::atomic<F> &slot, F f) {
    if (f) slot.store(f, std::memory_order_release);
}

}  // namespace

void ApmSetCommandHooks(const ApmCommandHooks &hooks) {
    SetIf(g_bind, hooks.setCommandProcessingFunction);
    SetIf(g_handle, hooks.getDefaultProxyHandle);
    SetIf(g_find, hooks.findHandler);
    SetIf(g_post, hooks.postResponse);
}

void ApmResetCommandHooks() {
    g_bind.store(NoBinding);
    g_handle.store(InProcessHandle);
    g_find.store(NoHandler);
    g_post.store(ReleaseResponse);
}

void ApmSetCommandProcessingFunction(hn_request_type type, CommandProcessingFunction handler) {
    g_bind.load(std::memory_order_acquire)(type, handler);
}

unsigned int ApmGetDefaultProxyHandle() { return g_handle.load(std::memory_order_acquire)(); }

CommandProcessingFunction ApmFindHandler(hn_request_type type) {
    CommandProcessingFunction h = g_find.load(std::memory_order_acquire)(type);
    return h ? h : handle_not_implemented;
}

void ApmPostResponse(HalynApi::CommandHandler *handler, hn_resp_base *response) {
    g_post.load(std::memory_order_acquire)(handler, response);
}

void handle_not_implemented(HalynApi::CommandHandler *handler, hn_req_base *request) {
    if (!HN_CHECK(request != nullptr, "request != NULL")) return;
    auto *resp = reinterpret_cast<hn_resp_base *>(
        ApiMessageClassFactory::GetInstance()->Create(ApiMessageTypeId(static_cast<hn_response_type>(request->type))));
    if (!resp) {
        // Nothing to answer with: the request is still ours to release.
        destroy_req_internal(request, false);
        return;
    }
    resp->request = request;
    resp->return_code = 1;
    resp->status_code = 1017;
    resp->status_string = hn_strdup_internal(hn_get_error_string_internal(1017));
    ApmPostResponse(handler, resp);
}

int register_command_handlers() {
#define HN_REQ(number, name, ...)                  \
    if ((number) != req_aux_diagnostic_state_dump) \
        ApmSetCommandProcessingFunction(req_##name, ApmFindHandler(req_##name));
#include "sdk/ApiMessages/Common/ApmTypes.def"
    return 0;
}
