// ctest-labels: asan
// Malformed and torture-style messages never crash the agent and raise no
// event for invalid ones; once in this process and once in an
// AddressSanitizer build of the agent.
// ctest-labels: asan
#include "torture_corpus.h"

#include <gtest/gtest.h>

using namespace UaTest;

namespace {

std::string Corpus() { return std::string(HALYN_TEST_FIXTURES) + "/sip/torture"; }

TEST(UaTorture, CorpusIsSurvivedAndInvalidMessagesRaiseNothing) {
    TortureReport report = RunTorture(Corpus());
    for (const std::string &f : report.failures) {
        ADD_FAILURE() << f;
    }
    EXPECT_GT(report.sent, 300u);
}

TEST(UaTorture, CorpusIsSurvivedUnderAddressSanitizer) {
#ifndef HALYN_UA_TORTURE_ASAN
    GTEST_SKIP() << "sanitizer build: the in-process run above is the sanitized one";
#else
    std::string harness = HALYN_UA_TORTURE_ASAN;
    ASSERT_EQ(access(harness.c_str(), X_OK), 0) << harness << " was not built";
    Child child;
    ASSERT_TRUE(child.Start({harness, Corpus()}, TempPath("torture_asan.log")));
    int status = child.Wait(120000);
    EXPECT_EQ(status, 0) << child.Log();
#endif
}

}  // namespace
