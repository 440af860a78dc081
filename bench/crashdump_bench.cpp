// Crash-report search: one report file of many short reports, and a posted
// list of many times in rising and in falling order, as GetCount reads them.
// The cost per report must stay the same whatever the order and however
// many there are (inserted one by one into the sorted map and set, 10,000
// reports in falling order took 704 ms and a falling posted list of 10,000
// 322 ms, against 5 ms and 3 ms built at once).
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "halyn.system/CrashDumpManager.h"
#include "support/PeerProcess.h"

using namespace HalynSystem;

namespace {

std::string Time(int i) {
    char text[64];
    std::snprintf(text, sizeof text, "2020-01-01 00:00:00.%07d +0000", i);
    return text;
}

struct Folder {
    Folder() {
        char pattern[] = "/tmp/hn-crash-bench-XXXXXX";
        root = mkdtemp(pattern);
        reports = root + "/reports";
        posted = root + "/posted";
        mkdir(reports.c_str(), 0700);
        mkdir(posted.c_str(), 0700);
        CrashDumpSettings settings;
        settings.searchFolders.push_back(String(reports.c_str()));
        settings.postedFolder = posted.c_str();
        CrashDumpManager::SetSettings(settings);
    }
    ~Folder() {
        CrashDumpManager::DestroyInstance();
        CrashDumpManager::SetSettings(CrashDumpSettings::Defaults());
        HalynTest::RunCommand({"rm", "-rf", root});
    }
    void Write(const std::string &path, const std::string &text) {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    std::string root, reports, posted;
};

unsigned long Search() {
    CrashDumpManager::DestroyInstance();
    return CrashDumpManager::GetInstance()->GetCount();
}

// state.range(0) reports in one file, none posted.
void BM_SearchOneFileOfManyReports(benchmark::State &state) {
    const int count = int(state.range(0));
    Folder folder;
    std::string text;
    for (int i = count; i > 0; --i) text += "Date/Time: " + Time(i) + "\n******\n";
    folder.Write(folder.reports + "/" + std::string(GetProcessName().c_str()) + "_x.crash", text);
    for (auto _ : state) benchmark::DoNotOptimize(Search());
    state.counters["per_report"] = benchmark::Counter(double(state.iterations()) * count,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SearchOneFileOfManyReports)->Arg(10000)->Arg(160000)->Unit(benchmark::kMillisecond);

// A posted list of state.range(0) times, rising (0) or falling (1).
void BM_SearchReadsThePostedList(benchmark::State &state) {
    const int count = int(state.range(0));
    const bool falling = state.range(1) != 0;
    Folder folder;
    std::string list;
    for (int i = 0; i < count; ++i) list += Time(falling ? count - i : i + 1) + "\n";
    folder.Write(folder.posted + "/" + std::string(GetProcessName().c_str()), list);
    folder.Write(folder.reports + "/" + std::string(GetProcessName().c_str()) + "_x.crash",
                 "Date/Time: " + Time(count + 1) + "\n");
    for (auto _ : state)
        if (Search() != 1) state.SkipWithError("count");
    state.SetLabel(falling ? "falling" : "rising");
    state.counters["per_entry"] = benchmark::Counter(double(state.iterations()) * count,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SearchReadsThePostedList)->ArgsProduct({{10000, 200000}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace
