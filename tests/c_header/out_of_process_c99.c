/* A C99 application with its requests carried out by a voice-service
 * process: initialise, name the service, ask for a connector, take the
 * service's answer and one event, shut down. Only halyn.h and libhalyn.so.
 * argv[1]: the stand-in service script. */
#define _POSIX_C_SOURCE 200809L
#include <halyn/halyn.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long live = 0;
static void *count_malloc(size_t n) {
    void *p = malloc(n);
    if (p) live++;
    return p;
}
static void count_free(void *p) {
    if (p) live--;
    free(p);
}
static void *count_realloc(void *p, size_t n) {
    void *q = realloc(p, n);
    if (!p && q) live++;
    return q;
}
static void *count_calloc(size_t c, size_t n) {
    void *p = calloc(c, n);
    if (p) live++;
    return p;
}

static void pause_ms(long ms) {
    struct timespec t;
    t.tv_sec = ms / 1000;
    t.tv_nsec = (ms % 1000) * 1000000L;
    nanosleep(&t, NULL);
}

static int free_port(void) {
    struct sockaddr_in a;
    socklen_t len = sizeof a;
    int s = socket(AF_INET, SOCK_STREAM, 0), port = 0;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, (struct sockaddr *)&a, sizeof a) == 0 && getsockname(s, (struct sockaddr *)&a, &len) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

static int listening(int port) {
    struct sockaddr_in a;
    int s = socket(AF_INET, SOCK_STREAM, 0), ok;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((unsigned short)port);
    ok = connect(s, (struct sockaddr *)&a, sizeof a) == 0;
    close(s);
    return ok;
}

static hn_message_base *take(void) {
    hn_message_base *message = NULL;
    int tries;
    for (tries = 0; tries < 500; tries++) {
        if (hn_get_message(&message) == 0) return message;
        pause_ms(10);
    }
    return NULL;
}

static const char reply[] =
    "<Response requestId=\"{ID}\" action=\"Connector.Create.1\"><ReturnCode>0</ReturnCode><Results>"
    "<StatusCode>0</StatusCode><StatusString /><VersionID>9.9</VersionID><ConnectorHandle>c1</ConnectorHandle>"
    "</Results><InputXml>{REQUEST}</InputXml></Response>\n\n\n"
    "<Event type=\"VoiceServiceConnectionStateChangedEvent\"><Connected>1</Connected><Platform /><Version />"
    "<DataDirectory /><NetworkTestRun>false</NetworkTestRun><NetworkTestCompleted>false</NetworkTestCompleted>"
    "<NetworkTestState>false</NetworkTestState><NetworkIsDown>false</NetworkIsDown></Event>\n\n\n";

int main(int argc, char **argv) {
    hn_sdk_config config;
    hn_req_connector_create *request = NULL;
    hn_message_base *message;
    hn_resp_base *response;
    char path[64], portText[16];
    FILE *f;
    pid_t service;
    int port, i, failures = 0;

    if (argc < 2) return 1;
    port = free_port();
    snprintf(path, sizeof path, "/tmp/halyn_oop_c99_%d.txt", (int)getpid());
    snprintf(portText, sizeof portText, "%d", port);
    f = fopen(path, "wb");
    if (!f) return 1;
    fputs(reply, f);
    fclose(f);
    service = fork();
    if (service == 0) {
        execlp("python3", "python3", argv[1], "--port", portText, "--reply", path, (char *)NULL);
        _exit(127);
    }
    for (i = 0; i < 500 && !listening(port); i++) pause_ms(10);

    if (hn_get_default_config(&config) != 0) return 2;
    config.malloc_hook = count_malloc;
    config.free_hook = count_free;
    config.realloc_hook = count_realloc;
    config.calloc_hook = count_calloc;
    if (hn_initialize2(&config) != 0) return 2;
    if (hn_set_out_of_process_server_address("127.0.0.1", (unsigned short)port) != 0) return 3;

    hn_req_connector_create_create(&request);
    if (!request) return 4;
    request->client_name = hn_strdup("c99");
    if (hn_issue_request(&request->base) != 0) return 4;

    message = take();
    response = (hn_resp_base *)message;
    if (!message || message->type != msg_response || response->type != resp_connector_create ||
        response->return_code != 0 || message->sdk_handle == 0 || !response->request ||
        response->request->message.sdk_handle != message->sdk_handle ||
        strcmp(((hn_resp_connector_create *)response)->connector_handle, "c1") != 0) {
        printf("unexpected response\n");
        failures++;
    }
    if (message) hn_destroy_message(message);
    message = take();
    if (!message || message->type != msg_event ||
        ((hn_evt_base *)message)->type != evt_voice_service_connection_state_changed ||
        ((hn_evt_voice_service_connection_state_changed *)message)->connected != 1) {
        printf("unexpected event\n");
        failures++;
    }
    if (message) hn_destroy_message(message);

    if (hn_uninitialize() != 0) failures++;
    if (live != 0) {
        printf("%ld allocations left\n", live);
        failures++;
    }
    /* With allocator hooks this must be the last call: it drops them. */
    if (hn_on_application_exit() != 0) failures++;
    kill(service, SIGTERM);
    waitpid(service, NULL, 0);
    remove(path);
    return failures;
}
