// ctest-labels: tsan
#include "halyn.system/ApplicationGlue.h"
#include "halyn.system/ProcessManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "halyn.system/platform.h"

using namespace HalynSystem;

// First in the file, so the caches are still empty when the threads meet.
TEST(ApplicationGlue, FirstUseFromManyThreadsSeesWholeAnswers) {
    const int kThreads = 8;
    // Works as a starting gate. Every thread lowers it by one and spins until it reads 0, so the
    // eight make their first call at nearly the same moment and compete to fill the caches.
    std::atomic<int> waiting{kThreads};
    std::vector<std::string> names(kThreads), folders(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            --waiting;
            while (waiting.load() > 0) std::this_thread::yield();
            char buffer[1024];
            GetProcessName(buffer, sizeof buffer);
            // The vectors have their full size before the threads start and each thread writes its
            // own index, so no lock is needed.
            names[i] = buffer;
            GetPathToAppDataFolder(buffer, sizeof buffer);
            folders[i] = buffer;
        });
    }
    for (std::thread &t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(get_executable_filename().c_str(), names[i].c_str());
        EXPECT_STREQ(get_platform_data_folder().c_str(), folders[i].c_str());
    }
}

TEST(ProcessManager, EnvironmentVariables) {
    EXPECT_EQ("", ProcessManager::GetEnvVar("HALYN_TEST_SURELY_UNSET"));
    ProcessManager::PutEnvVar("HALYN_TEST_A", "b");
    EXPECT_EQ("b", ProcessManager::GetEnvVar("HALYN_TEST_A"));
    // GetEnvVar gives an empty string for a variable set to nothing and for a missing one. The
    // later std::getenv check is what shows that ClearEnvVar really removed it.
    ProcessManager::PutEnvVar("HALYN_TEST_A", "");
    EXPECT_EQ("", ProcessManager::GetEnvVar("HALYN_TEST_A"));
    ProcessManager::ClearEnvVar("HALYN_TEST_A");
    EXPECT_EQ(nullptr, std::getenv("HALYN_TEST_A"));
    EXPECT_EQ("", ProcessManager::GetEnvVar("HALYN_TEST_A"));

    // Bad names change nothing and do not crash.
    ProcessManager::PutEnvVar(nullptr, "x");
    ProcessManager::PutEnvVar("", "x");
    // A name with an equals sign is refused as a whole. Were it cut at the sign, a variable A
    // would appear, which the next check rules out.
    ProcessManager::PutEnvVar("A=B", "x");
    EXPECT_EQ(nullptr, std::getenv("A"));
    ProcessManager::ClearEnvVar(nullptr);
    EXPECT_EQ("", ProcessManager::GetEnvVar(nullptr));
}

TEST(ProcessManager, ProcessHelpers) {
    EXPECT_EQ(0u, ProcessManager::StartProcess("/bin/false", 0, nullptr).GetError());
    // Has to return here, as the checks that follow run in this same process.
    ProcessManager::RestartProcess(0, nullptr);
    EXPECT_EQ(get_executable_filename(), ProcessManager::GetProcessName());
    EXPECT_TRUE(SupportsModernAudio());
    InitializeCocoa();
}

TEST(ApplicationGlue, BuffersAreCutPaddedAndCached) {
    String name = get_executable_filename();
    // The cut is tested only if the name is longer than the four characters that fit beside the
    // terminator in small.
    ASSERT_GT(name.length(), 4u);
    char small[5];
    // Filling with X makes bytes the call did not write visible.
    std::memset(small, 'X', sizeof small);
    GetProcessName(small, sizeof small);
    EXPECT_EQ(0, std::memcmp(small, name.c_str(), 4));
    EXPECT_EQ(0, small[4]);

    char big[1024];
    std::memset(big, 'X', sizeof big);
    GetProcessName(big, sizeof big);
    EXPECT_STREQ(name.c_str(), big);
    EXPECT_EQ(0, big[sizeof big - 1]);  // padded up to the last byte
    // This is the byte after the terminator. Its zero shows that the rest of the buffer is cleared
    // and not just the string ended.
    EXPECT_EQ(0, big[name.length() + 1]);

    // A size of 0 or below must leave the buffer alone, without even a terminator.
    char untouched[4] = {'Q', 'Q', 'Q', 'Q'};
    GetProcessName(untouched, 0);
    GetPathToAppDataFolder(untouched, -1);
    GetPathForResource("x", "y", untouched, 0);
    EXPECT_EQ('Q', untouched[0]);

    char resource[8];
    std::memset(resource, 'X', sizeof resource);
    GetPathForResource("missing", "png", resource, sizeof resource);
    // A resource that is not found clears the buffer to an empty string and does not leave the old
    // X characters in it.
    EXPECT_STREQ("", resource);

    char folder[1024];
    GetPathToAppDataFolder(folder, sizeof folder);
    EXPECT_STREQ(get_platform_data_folder().c_str(), folder);
}
