// The torture corpus against an AddressSanitizer build of the agent; exit
// status 0 when it survived and behaved. Run by ua_torture_test.
#include "torture_corpus.h"

#include <cstdio>

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    UaTest::TortureReport report = UaTest::RunTorture(argv[1]);
    for (const std::string &f : report.failures) {
        std::fprintf(stderr, "torture: %s\n", f.c_str());
    }
    std::printf("torture: %zu inputs sent\n", report.sent);
    return report.failures.empty() ? 0 : 1;
}
