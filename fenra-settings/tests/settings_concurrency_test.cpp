/*
 * Runs threads against one settings file to show that updates are not lost and that a reader finds
 * whole JSON at any moment. Worker threads count their failures in atomics, and the main thread
 * checks the totals after joining them. The file is then read once more to compare what was stored
 * with what was written.
 */
#include <base/testing/files.h>
#include <base/testing/temp_dir.h>
#include <fenra/settings/settings.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fenra::settings {
namespace {

using base::testing::read_file;
using base::testing::TempDir;

TEST(SettingsConcurrency, WritersOfDifferentKeysLoseNothing) {
    TempDir temp;
    const auto path = temp / "settings.json";
    constexpr int kThreads = 8;
    constexpr int kKeysEach = 25;
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    writers.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop changes it while earlier threads
        // run; the other captures outlive the threads, which are joined below.
        writers.emplace_back([&, t] {
            for (int k = 0; k < kKeysEach; ++k) {
                const std::string key = "ui.t" + std::to_string(t) + "-k" + std::to_string(k);
                // The value tells both thread and key: thread 3, key 7 stores 3007, so a value
                // under the wrong key is noticed.
                if (!update_at(path, [&](Map& map) { map[key] = (t * 1000) + k; })) {
                    ++failures;
                }
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    EXPECT_EQ(failures.load(), 0);
    const Map map = read_at(path);
    // 8 threads with 25 keys each must leave 200 entries; a writer saving over a stale copy would
    // leave fewer.
    ASSERT_EQ(map.size(), static_cast<std::size_t>(kThreads * kKeysEach));
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kKeysEach; ++k) {
            EXPECT_EQ(map.value("ui.t" + std::to_string(t) + "-k" + std::to_string(k), -1),
                      (t * 1000) + k);
        }
    }
    // No temporary file is left behind; the lock file stays.
    for (const auto& entry : std::filesystem::directory_iterator(temp.path())) {
        EXPECT_THAT(entry.path().filename().string(),
                    ::testing::AnyOf("settings.json", "settings.json.lock"));
    }
}

TEST(SettingsConcurrency, AReaderNeverSeesAPartialFile) {
    TempDir temp;
    const auto path = temp / "settings.json";
    // The file is written before the reader starts, so its first round already has a complete file
    // to parse.
    ASSERT_TRUE(set_at(path, "viewPrefs", 0));
    std::atomic<bool> writing{true};
    std::atomic<int> partial{0};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (writing.load()) {
            // Raw bytes: an empty map from read_at would hide a torn file.
            const std::string bytes = read_file(path);
            if (!parse_settings(bytes)) {
                ++partial;
            }
            ++reads;
        }
    });
    const std::string padding(2000, 'x');  // makes a torn write likely to show
    for (int i = 1; i <= 1000; ++i) {
        ASSERT_TRUE(update_at(path, [&](Map& map) {
            map["viewPrefs"] = i;
            map["uiTheme"] = padding + std::to_string(i);
        }));
    }
    writing = false;
    reader.join();
    EXPECT_EQ(partial.load(), 0);
    // Without this the test would also pass if the reader had not run at all.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(read_at(path).value("viewPrefs", 0), 1000);
}

}  // namespace
}  // namespace fenra::settings
