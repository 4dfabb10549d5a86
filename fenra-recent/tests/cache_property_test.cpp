#include <fenra/recent/documents.h>
#include <fenra/recent/recent.h>
#include <fenra/recent/recent_logs.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

#include "reference_read.h"
#include "suite_apps.h"
#include "temp_dir.h"

namespace fenra::recent {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Random edits of a state root as the suite's apps (and worse) might make them: whole and
// torn appends, truncation, replacement by rename, rewriting in place, removal, a folder in a
// log's place, touching, and a symbolic link that changes what forget lines match.
class Workload {
  public:
    explicit Workload(std::uint64_t seed) : random_(seed) {
        fs::create_directories(dir_ / "state/recent");
        fs::create_directories(dir_ / "docs");
        fs::create_directories(dir_ / "other");
        for (const char* name : {"a.fnlu", "b.md", "e\"q.md"}) {
            dir_.write("docs/" + std::string(name), "");
            dir_.write("other/" + std::string(name), "");
        }
        fs::create_directory_symlink(dir_ / "docs", dir_ / "link");
        const std::string base = dir_.path().string();
        paths_ = {base + "/docs/a.fnlu",  base + "/link/a.fnlu",
                  base + "/docs/./b.md",  base + "/docs/b.md",
                  base + "/other/a.fnlu", base + "/link/e\"q.md",
                  "/nowhere/c.pdf",       "rel/d.db",
                  "/nowhere/c.pdf/"};
        for (const AppFiles& app : testing::kSuiteApps) {
            if (!app.log.empty()) {
                files_.emplace_back(app.log);
                slugs_.emplace_back(app.slug);
            }
        }
        files_.emplace_back(kForgetLogName);
        pending_.resize(files_.size());
    }

    [[nodiscard]] fs::path root() const { return dir_ / "state"; }

    void step() {
        const std::size_t file = pick(files_.size());
        const fs::path target = root() / "recent" / files_[file];
        const int action = static_cast<int>(pick(100));
        if (action < 55) {
            append(file, target);
        } else if (action < 63) {
            truncate(file, target);
        } else if (action < 71) {
            replace(file, target, /*in_place=*/false);
        } else if (action < 76) {
            replace(file, target, /*in_place=*/true);
        } else if (action < 80) {
            std::error_code ignored;
            fs::remove_all(target, ignored);
            pending_[file].clear();
        } else if (action < 82) {
            std::error_code ignored;
            fs::remove_all(target, ignored);
            fs::create_directory(target, ignored);
            pending_[file].clear();
        } else if (action < 90) {
            std::error_code ignored;
            fs::last_write_time(target, fs::file_time_type::clock::now(), ignored);
        } else if (action < 95) {
            fs::remove(dir_ / "link");
            fs::create_directory_symlink(dir_ / (pick(2) == 0 ? "docs" : "other"), dir_ / "link");
        } else {
            append_many(file, target);
        }
    }

  private:
    std::size_t pick(std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_);
    }

    template <class T>
    const T& any(const std::vector<T>& items) {
        return items[pick(items.size())];
    }

    std::string time() {
        static const std::vector<std::string> times = {
            "2024-01-01T10:00:00Z",
            "2024-01-01T12:00:00+02:00",
            "2024-01-01T05:00:00-05:00",
            "2024-01-01T10:00:00.000000001Z",
            "2024-01-01T09:59:59.999Z",
            "2024-01-01T10:00:01Z",
            "2024-01-01T10:00:00.5-00:00",
            "1969-12-31T23:59:59Z",
            "2024-01-01T10:00:00.0000000001Z",
            "not a time",
        };
        return any(times);
    }

    std::string line_for(std::size_t file) {
        nlohmann::ordered_json json;
        const bool forget_log = file == slugs_.size();
        const std::string slug = forget_log ? "lumo" : slugs_[file];
        const std::string path = any(paths_);
        std::string text;
        switch (pick(forget_log ? 6 : 12)) {
            case 0:
                text = R"({"app":")" + slug + "\",\"path\":\"\xff\",\"title\":\"t\",\"opened\":\"" +
                       time() + "\"}";
                break;
            case 1:
                text = pick(2) == 0 ? "" : " \t ";
                break;
            case 2:
                text = "]}{ garbage \x01\x02";
                break;
            case 3:
            case 4:
            case 5:
                if (forget_log) {
                    const std::string named = pick(2) == 0 ? canonical_string(path) : path;
                    json = pick(4) == 0
                               ? nlohmann::ordered_json::array({named, time()})
                               : nlohmann::ordered_json{{"path", named}, {"forget", time()}};
                    text = json.dump();
                    break;
                }
                [[fallthrough]];
            case 6:
                json = nlohmann::ordered_json::array({slug, path, "array", time()});
                text = json.dump();
                break;
            case 7:
                json = {{"app", any(std::vector<std::string>{"kaddo", "lumo", "yelt"})},
                        {"path", path},
                        {"title", "maybe wrong app"},
                        {"opened", time()}};
                text = json.dump();
                break;
            case 8:
                text = R"({"app":")" + slug +
                       R"(","path":"/p","path":"/q","title":"dup","opened":")" + time() + "\"}";
                break;
            default:
                json = {{"opened", time()},
                        {"title", "t" + std::to_string(pick(1000))},
                        {"path", path},
                        {"app", slug}};
                if (pick(3) == 0) {
                    json["size"] = pick(1'000'000);
                }
                text = json.dump();
                break;
        }
        return text + (pick(5) == 0 ? "\r\n" : "\n");
    }

    void append(std::size_t file, const fs::path& target) {
        if (pending_[file].empty()) {
            pending_[file] = line_for(file);
        }
        // Often write only part of what is pending: a line torn by a writer mid-append, or
        // a whole line still waiting for its line feed.
        std::size_t size = pending_[file].size();
        switch (pick(4)) {
            case 0:
                size = pick(size + 1);
                break;
            case 1:
                size = pending_[file].find_first_of("\r\n");
                break;
            default:
                break;
        }
        write(target, pending_[file].substr(0, size), std::ios::app);
        pending_[file].erase(0, size);
    }

    void append_many(std::size_t file, const fs::path& target) {
        std::string bytes = pending_[file];
        pending_[file].clear();
        for (std::size_t i = pick(200); i > 0; --i) {
            bytes += line_for(file);
        }
        write(target, bytes, std::ios::app);
    }

    void truncate(std::size_t file, const fs::path& target) {
        std::error_code error;
        const auto size = fs::file_size(target, error);
        if (!error) {
            fs::resize_file(target, pick(size + 1), error);
        }
        pending_[file].clear();
    }

    // New content, by rename (a new inode) or written over the old file in place. An in-place
    // rewrite starts with a line of its own, as a compacting writer's would differ at the start.
    void replace(std::size_t file, const fs::path& target, bool in_place) {
        std::string bytes = "{\"generation\":" + std::to_string(++generation_) + "}\n";
        for (std::size_t i = pick(30); i > 0; --i) {
            bytes += line_for(file);
        }
        pending_[file].clear();
        std::error_code ignored;
        if (in_place && fs::is_regular_file(target)) {
            write(target, bytes, std::ios::trunc);
            return;
        }
        const fs::path temporary = target.string() + ".new";
        write(temporary, bytes, std::ios::trunc);
        fs::remove_all(target, ignored);
        fs::rename(temporary, target, ignored);
    }

    static void write(const fs::path& file, std::string_view bytes, std::ios::openmode mode) {
        if (fs::is_directory(file)) {
            return;
        }
        std::ofstream out(file, std::ios::binary | mode);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    TempDir dir_;
    std::mt19937_64 random_;
    std::vector<std::string> paths_;
    std::vector<std::string> files_;
    std::vector<std::string> slugs_;  // of the app logs, which come first in files_
    std::vector<std::string> pending_;
    int generation_ = 0;
};

// The hub's filter over the reference reading, cut to the rows' count: what
// recent_candidates must answer, however it orders its checks.
std::vector<Candidate> reference_candidates(const fs::path& root, const AppCatalogue& catalogue) {
    auto candidates = shared_candidates(testing::reference_read_in(root), catalogue);
    candidates.resize(std::min(candidates.size(), kMaxRecentRows));
    return candidates;
}

// Every app but hollo is known.
constexpr std::array<AppFiles, 7> kAllButHollo = {
    testing::kSuiteApps[0], testing::kSuiteApps[1], testing::kSuiteApps[2], testing::kSuiteApps[3],
    testing::kSuiteApps[4], testing::kSuiteApps[5], testing::kSuiteApps[7]};
const AppCatalogue kAllButRivo{
    kAllButHollo,
    [](std::string_view slug) { return slug != "rivo"; },
};

TEST(RecentLogsCache, AlwaysAnswersAsTheReferenceReading) {
    Workload workload(20240601);
    RecentLogs cached{testing::kSuiteApps};
    int answered = 0;
    int listed = 0;
    for (int step = 0; step < 600; ++step) {
        workload.step();
        const auto fresh = testing::reference_read_in(workload.root());
        ASSERT_EQ(cached.read_in(workload.root()), fresh) << "after step " << step;
        ASSERT_EQ(read_in(workload.root(), testing::kSuiteApps), fresh) << "after step " << step;
        answered += fresh.empty() ? 0 : 1;

        // A visit that stops early sees the same first entries.
        std::vector<RecentEntry> first;
        cached.visit_in(workload.root(), [&](const RecentEntryView& entry) {
            first.push_back(entry.to_entry());
            return first.size() < 3;
        });
        ASSERT_EQ(first, std::vector(fresh.begin(), fresh.begin() + std::min<std::ptrdiff_t>(
                                                                        3, std::ssize(fresh))))
            << "after step " << step;

        // The hub's rows: filtered before the forget lines are consulted.
        const auto rows = recent_candidates(cached, workload.root(), kAllButRivo);
        ASSERT_EQ(rows, reference_candidates(workload.root(), kAllButRivo))
            << "after step " << step;
        listed += rows.empty() ? 0 : 1;
    }
    EXPECT_GT(answered, 300) << "the workload rarely produced entries; it tests little";
    EXPECT_GT(listed, 50) << "the workload rarely produced rows; it tests little";
}

// More lines than the cache keeps texts for between answers, across logs out of time order
// and with equal times, read whole more than once and then after an append.
TEST(RecentLogsCache, ManyEntriesMatchTheReference) {
    TempDir dir;
    std::mt19937_64 random(7);
    const auto log_lines = [&](std::string_view slug, std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t document = random() % 12000;
            const std::string opened = "2024-01-0" + std::to_string(1 + (random() % 9)) +
                                       "T10:" + std::to_string(10 + (random() % 50)) + ":00Z";
            // The path is written with escaped quotes, as JSON needs.
            text += testing::entry_line(slug, R"(/docs/\")" + std::to_string(document) + R"(\".md)",
                                        "title " + std::to_string(i), opened);
        }
        return text;
    };
    dir.write("recent/lumo.jsonl", log_lines("lumo", 8000));
    dir.write("recent/yelt.jsonl", log_lines("yelt", 8000));
    dir.write("recent/gavro.jsonl", log_lines("gavro", 4000));
    dir.write("recent/hub.jsonl",
              testing::forget_text(R"(/docs/\"7\".md)", "2024-01-05T00:00:00Z"));

    RecentLogs cached{testing::kSuiteApps};
    const auto fresh = testing::reference_read_in(dir.path());
    ASSERT_GT(fresh.size(), 8000U);
    EXPECT_EQ(cached.read_in(dir.path()), fresh);
    EXPECT_EQ(cached.read_in(dir.path()), fresh);

    dir.append("recent/yelt.jsonl", log_lines("yelt", 500));
    const auto grown = testing::reference_read_in(dir.path());
    std::vector<RecentEntry> first;
    cached.visit_in(dir.path(), [&](const RecentEntryView& entry) {
        first.push_back(entry.to_entry());
        return first.size() < 50;
    });
    EXPECT_EQ(first, std::vector(grown.begin(), grown.begin() + 50));
    EXPECT_EQ(cached.read_in(dir.path()), grown);
}

// A last line without its line feed stands in for older lines of its path only while it
// lasts: its writer may still add bytes that spoil it.
TEST(RecentLogsCache, AnUnfinishedLineHidesOlderOnesOnlyWhileItStands) {
    TempDir dir;
    const std::string older =
        testing::entry_line("kaddo", "/d/s.xlsx", "older", "2024-01-01T00:00:00Z");
    std::string newer = testing::entry_line("kaddo", "/d/s.xlsx", "newer", "2024-02-01T00:00:00Z");
    newer.pop_back();
    dir.write("recent/kaddo.jsonl", older + newer);
    RecentLogs cached{testing::kSuiteApps};
    ASSERT_EQ(cached.read_in(dir.path()).at(0).title, "newer");
    dir.append("recent/kaddo.jsonl", " trailing garbage\n");
    const auto entries = cached.read_in(dir.path());
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].title, "older");
    EXPECT_EQ(entries, testing::reference_read_in(dir.path()));
}

// Lines far longer than usual among short ones, in a log longer than the part of it kept in
// memory: their texts are read back whole.
TEST(RecentLogsCache, ReadsBackLongLinesWhole) {
    TempDir dir;
    std::string log;
    for (int i = 0; i < 3000; ++i) {
        const std::string title =
            i % 97 == 0 ? std::string(9000 + i, 'x') : "t" + std::to_string(i);
        log += testing::entry_line("gavro", "/d/" + std::to_string(i) + ".pdf", title,
                                   "2024-01-01T00:00:00Z");
    }
    dir.write("recent/gavro.jsonl", log);
    const auto fresh = testing::reference_read_in(dir.path());
    ASSERT_EQ(fresh.size(), 3000U);
    RecentLogs cached{testing::kSuiteApps};
    EXPECT_EQ(cached.read_in(dir.path()), fresh);
    EXPECT_EQ(cached.read_in(dir.path()), fresh);
}

// How many of this process's descriptors are open on `file` (or on what was there before it
// was replaced).
std::size_t descriptors_on(const fs::path& file) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const fs::path target = fs::read_symlink(entry.path(), error);
        count += !error && target.string().starts_with(file.string()) ? 1 : 0;
    }
    return count;
}

// A log held open after an answer would keep its cached pages after it is replaced, until
// the next answer closes it. Texts that later answers need are read from it opened again.
TEST(RecentLogsCache, HoldsNoLogOpenBetweenAnswers) {
    TempDir dir;
    const auto log_of = [](std::string_view title) {
        std::string log;
        for (int i = 0; i < 3000; ++i) {
            log +=
                testing::entry_line("gavro", "/d/" + std::to_string(i) + ".pdf",
                                    std::string(title) + std::to_string(i), "2024-01-01T00:00:00Z");
        }
        return log;
    };
    const fs::path log = dir.write("recent/gavro.jsonl", log_of("first "));
    RecentLogs cached{testing::kSuiteApps};
    std::size_t seen = 0;
    cached.visit_in(dir.path(), [&](const RecentEntryView&) { return ++seen < 10; });
    EXPECT_EQ(descriptors_on(log), 0U);
    // Most of these lines lie before the part of the log kept in memory.
    EXPECT_EQ(cached.read_in(dir.path()), testing::reference_read_in(dir.path()));
    EXPECT_EQ(descriptors_on(log), 0U);

    const fs::path fresh = dir.write("recent/gavro.jsonl.new", log_of("second "));
    fs::rename(fresh, log);
    const auto entries = cached.read_in(dir.path());
    EXPECT_EQ(entries, testing::reference_read_in(dir.path()));
    ASSERT_FALSE(entries.empty());
    EXPECT_TRUE(entries[0].title.starts_with("second ")) << entries[0].title;
    EXPECT_EQ(descriptors_on(log), 0U);
}

TEST(RecentLogsCache, NoticesARewriteThatKeepsTheSize) {
    TempDir dir;
    const auto line = [](std::string_view title) {
        return testing::entry_line("yelt", "/d/n.md", title, "2024-01-01T00:00:00Z");
    };
    const fs::path log = dir.write("recent/yelt.jsonl", line("one"));
    RecentLogs cached{testing::kSuiteApps};
    ASSERT_EQ(cached.read_in(dir.path()).at(0).title, "one");
    // Same inode, same size; only the times move.
    dir.write("recent/yelt.jsonl", line("two"));
    fs::last_write_time(log, fs::last_write_time(log) + std::chrono::seconds(1));
    EXPECT_EQ(cached.read_in(dir.path()).at(0).title, "two");
}

TEST(RecentLogsCache, FollowsAStateRootThatChanges) {
    TempDir first;
    TempDir second;
    first.write("recent/gavro.jsonl",
                testing::entry_line("gavro", "/1.pdf", "1", "2024-01-01T00:00:00Z"));
    second.write("recent/gavro.jsonl",
                 testing::entry_line("gavro", "/2.pdf", "2", "2024-01-01T00:00:00Z"));
    RecentLogs cached{testing::kSuiteApps};
    EXPECT_EQ(cached.read_in(first.path()).at(0).title, "1");
    EXPECT_EQ(cached.read_in(second.path()).at(0).title, "2");
    EXPECT_EQ(cached.read_in(first.path()).at(0).title, "1");
}

}  // namespace
}  // namespace fenra::recent
