// The hub's recent_documents over large recent-file logs, against reading the same files and
// validating every line with simdjson (the least any reader of these logs must do).
//
//   recent_bench [--shapes N[:F][,N[:F]...]] [--runs R] [--calls C] [--keep]
//       For each shape, generates seven app logs of N lines each and a forget log of F lines
//       (1000 when not given) in a temp directory, the same on every run but for the
//       directory's name; by default 20000:1000, 20000:0 and 200000:1000. The logs look like
//       a person's after some years: each app reopens documents from a pool of its own (some
//       7 300 distinct paths per app at 20 000 lines), keeps a document's title and writes
//       its times one way, with exceptions now and then; one line in ten has an extra
//       member, one in two hundred is torn, a few end in CR LF. One app is not installed,
//       seven in ten logged documents are gone, forget lines fall anywhere in the logs' time
//       and the last few forget documents opened lately.
//       Then it measures, each in a fresh process:
//         baseline  read all eight files in blocks and parse every line with simdjson's DOM
//                   parser (the floor)
//         cold      the first recent_documents call of a process
//         replaced  in a process that has answered once, a call right after every log was
//                   replaced by a fresh copy of itself, so nothing kept can serve it (what
//                   the hub meets when the logs are rewritten under it)
//         warm      further calls over unchanged logs (median and 95th percentile of C)
//         appended  a call after one line was appended to a log (median and p95 of C)
//       and each process's peak resident memory (VmHWM), less that of a process that does
//       nothing. Prints a table and the ratios; asserts nothing.
//
//   recent_bench generate DIR N F   writes the fixture of one shape into DIR (for
//                                   bench/recent_bridge.mjs) and prints its size
//   recent_bench child MODE DIR [C] one measurement, run by the above.
//   recent_bench child replaced-loop DIR C
//                                   C calls, each right after every log was replaced, for
//                                   `perf record` (the process's start-up then weighs little).
#include <fcntl.h>
#include <hub/catalogue.h>
#include <hub/recent_commands.h>
#include <simdjson.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::array<std::string_view, 7> kSlugs = {"lumo", "kaddo", "rivo", "zandu",
                                                    "oppi", "yelt",  "gavro"};
constexpr std::array<std::string_view, 7> kExtensions = {"fnlu", "xlsx", "frsl", "sqlite",
                                                         "fnop", "md",   "pdf"};
// zandu's program is missing, so its entries are filtered out as they are in real use.
constexpr std::string_view kNotInstalled = "zandu";
constexpr std::array<std::string_view, 16> kWords = {
    "budget", "review", "quarterly", "draft",  "notes",   "final",  "plan",   "minutes",
    "design", "report", "summary",   "letter", "invoice", "agenda", "thesis", "sketch"};
constexpr std::array<std::string_view, 5> kOffsets = {"Z", "+00:00", "+02:00", "-05:00", "+05:30"};
constexpr std::array<int, 5> kOffsetMinutes = {0, 0, 120, -300, 330};
// How each app writes its times: an offset from kOffsets and digits of fraction.
struct TimeStyle {
    std::size_t offset;
    int digits;
};
constexpr std::array<TimeStyle, 7> kAppTimeStyle = {
    {{2, 3}, {0, 0}, {0, 6}, {4, 9}, {3, 3}, {1, 0}, {0, 3}}};
constexpr std::int64_t kStart = 1'690'000'000;  // July 2023
// Seven in ten logged documents are gone.
constexpr std::size_t kGonePercent = 70;
// Only documents logged this close to the end of a log can be among the rows' candidates (a
// call stops after a few hundred entries), so only the ones of those that are not gone are
// created on disk.
constexpr std::size_t kRecentTail = 2000;
// The last forget lines name documents opened lately, at a time after every entry, so that
// every entry a call reaches must be checked against the forget lines.
constexpr std::size_t kLateForgets = 10;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of this process in milliseconds (user and system). On a busy machine it tells
// the work apart from the waiting for a core.
double cpu_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return (static_cast<double>(now.tv_sec) * 1e3) + (static_cast<double>(now.tv_nsec) / 1e6);
}

// Peak resident memory of this process in KiB.
long peak_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

// Civil date from days since 1970-01-01 (proleptic Gregorian).
void civil(std::int64_t days, int& year, unsigned& month, unsigned& day) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - (era * 146097));
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int>(yoe + (era * 400) + (month <= 2));
}

// An RFC 3339 time for the UTC instant, written in the given offset with `digits` digits of
// fraction.
std::string rfc3339_text(std::int64_t seconds, std::uint32_t nanos, std::size_t offset,
                         int digits) {
    const std::int64_t local = seconds + (static_cast<std::int64_t>(kOffsetMinutes[offset] * 60));
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    civil(local / 86400, year, month, day);
    const auto in_day = static_cast<int>(local % 86400);
    char text[64];
    int length = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", year, month, day,
                               in_day / 3600, in_day / 60 % 60, in_day % 60);
    if (digits > 0) {
        char fraction[16];
        std::snprintf(fraction, sizeof fraction, "%09u", nanos);
        length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length),
                                ".%.*s", digits, fraction);
    }
    return std::string(text, static_cast<std::size_t>(length)) + std::string(kOffsets[offset]);
}

struct Shape {
    std::size_t lines = 0;    // per app log
    std::size_t forgets = 0;  // lines of the forget log
};

struct Fixture {
    fs::path dir;
    std::uint64_t log_bytes = 0;
    std::size_t distinct_paths = 0;
};

fs::path state_home(const fs::path& dir) {
    return dir / "state";
}
fs::path recent_dir(const fs::path& dir) {
    return dir / "state/fenraoffice/recent";
}
fs::path home_dir(const fs::path& dir) {
    return dir / "home";
}

// Whether a logged document is gone: fixed per document, seven in ten.
bool gone(std::size_t app, std::size_t index) {
    std::uint64_t mixed = (std::uint64_t{app} << 40) ^ index;
    mixed *= 0x9E37'79B9'7F4A'7C15;
    return (mixed >> 32) % 100 < kGonePercent;
}

// The logs of one shape, from a fixed seed: one pass that writes every log line by line.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
Fixture generate(const fs::path& dir, const Shape& shape) {
    const std::size_t lines = shape.lines;
    Fixture fixture{dir};
    std::mt19937_64 random(20240305);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    // Each app reopens documents from a pool of its own; 20 000 draws from 8 000 documents
    // leave about 7 300 distinct paths per app.
    const std::size_t pool = std::max<std::size_t>(lines * 2 / 5, 1);
    const auto document = [&](std::size_t app, std::size_t index) {
        const std::string project = "project-" + std::to_string(index % 97);
        return (dir / "docs" / std::string(kSlugs[app]) / project /
                (std::string(kWords[index % kWords.size()]) + "-" + std::to_string(index) + "." +
                 std::string(kExtensions[app])))
            .string();
    };

    const auto title_of = [](std::size_t index) {
        std::string title;
        for (std::size_t w = 0, n = 2 + (index % 5); w < n; ++w) {
            if (w > 0) {
                title += ' ';
            }
            title += kWords[(index / (w + 1) + w * 7) % kWords.size()];
        }
        return title;
    };

    fs::create_directories(recent_dir(dir));
    fs::create_directories(home_dir(dir) / ".local/bin");
    for (const std::string_view slug : kSlugs) {
        if (slug != kNotInstalled) {
            std::ofstream(home_dir(dir) / ".local/bin" / ("fenra" + std::string(slug)))
                << "#!/bin/sh\n";
        }
    }

    std::set<std::string> recent_documents;
    // The documents of each app's last lines, for the late forget lines.
    std::array<std::vector<std::size_t>, kSlugs.size()> lately;
    std::size_t distinct = 0;
    for (std::size_t app = 0; app < kSlugs.size(); ++app) {
        std::vector<bool> seen(pool);
        std::ofstream log(recent_dir(dir) / (std::string(kSlugs[app]) + ".jsonl"),
                          std::ios::binary);
        std::string line;
        for (std::size_t i = 0; i < lines; ++i) {
            const std::size_t index = pick(pool);
            distinct += seen[index] ? 0 : 1;
            seen[index] = true;
            const std::string path = document(app, index);
            // A document keeps its title, and an app writes its times one way, except now
            // and then (a renamed document, another machine or version of the app).
            std::string title = title_of(index);
            if (pick(30) == 0) {
                title = title_of(pick(pool)) + " (renamed)";
            }
            std::size_t offset = kAppTimeStyle[app].offset;
            int digits = kAppTimeStyle[app].digits;
            if (pick(100) == 0) {
                offset = pick(kOffsets.size());
                digits = static_cast<int>(pick(10));
            }
            const std::int64_t at =
                kStart + static_cast<std::int64_t>(((i * kSlugs.size() + app) * 37) + pick(30));
            const std::string opened =
                rfc3339_text(at, static_cast<std::uint32_t>(pick(1'000'000'000)), offset, digits);
            line.assign(R"({"app":")")
                .append(kSlugs[app])
                .append(R"(","path":")")
                .append(path)
                .append(R"(","title":")")
                .append(title)
                .append(R"(","opened":")")
                .append(opened)
                .append(1, '"');
            if (pick(10) == 0) {
                line += R"(,"size":)" + std::to_string(pick(1 << 24));
            }
            line += '}';
            const std::size_t damage = pick(1000);
            if (damage < 5) {
                line.resize(line.size() / 2);  // torn by a crash
            } else if (damage < 7) {
                line += '\r';
            }
            log << line << '\n';
            if (i + kRecentTail >= lines && !gone(app, index)) {
                recent_documents.insert(path);
            }
            if (i + 100 >= lines) {
                lately[app].push_back(index);
            }
        }
    }
    for (const std::string& path : recent_documents) {
        if (path.ends_with(".fnop")) {
            fs::create_directories(path);
        } else {
            fs::create_directories(fs::path(path).parent_path());
            std::ofstream(path) << "fixture";
        }
    }

    std::ofstream forgets(recent_dir(dir) / "hub.jsonl", std::ios::binary);
    const auto span = static_cast<std::int64_t>(lines * kSlugs.size() * 37);
    for (std::size_t i = 0; i < shape.forgets; ++i) {
        const std::size_t app = pick(kSlugs.size());
        const bool late = i + kLateForgets >= shape.forgets;
        const std::int64_t at =
            kStart +
            (late ? span + 60 : static_cast<std::int64_t>(pick(static_cast<std::size_t>(span))));
        // A late forget names a document of the app's last hundred lines.
        const std::size_t index =
            late && !lately[app].empty() ? lately[app][pick(lately[app].size())] : pick(pool);
        forgets << R"({"path":")" << document(app, index) << R"(","forget":")"
                << rfc3339_text(at, 0, 0, 0) << "\"}\n";
    }
    forgets.close();

    for (const auto& entry : fs::directory_iterator(recent_dir(dir))) {
        fixture.log_bytes += entry.file_size();
    }
    fixture.distinct_paths = distinct;
    return fixture;
}

// --- the measurements, each in a process of its own ---------------------------------------

// What the recent_documents command does, including the text the bridge sends.
std::size_t list_rows() {
    const auto rows = fenra::hub::recent_documents(fenra::hub::search_places());
    if (rows.dump().empty()) {
        std::abort();
    }
    return rows.size();
}

// Reads each file in blocks of 1 MiB into one buffer that is reused (so that memory does
// not grow with the logs) and parses every complete line in place with simdjson's DOM
// parser, which checks it whole.
int child_baseline(const fs::path& dir) {
    const auto start = Clock::now();
    const double cpu_start = cpu_ms();
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    simdjson::dom::parser parser;
    std::vector<char> buffer((2 * kBlock) + simdjson::SIMDJSON_PADDING);
    std::size_t valid = 0;
    std::vector<fs::path> files;
    files.reserve(kSlugs.size() + 1);
    for (const std::string_view slug : kSlugs) {
        files.push_back(recent_dir(dir) / (std::string(slug) + ".jsonl"));
    }
    files.push_back(recent_dir(dir) / "hub.jsonl");
    const auto parse = [&](const char* at, std::size_t size) {
        simdjson::dom::element root;
        valid += parser.parse(at, size, false).get(root) ? 0 : 1;
    };
    for (const fs::path& file : files) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        std::size_t filled = 0;
        for (ssize_t got; (got = ::read(fd, buffer.data() + filled, kBlock)) > 0;) {
            filled += static_cast<std::size_t>(got);
            const char* at = buffer.data();
            const char* const end = at + filled;
            while (const void* feed = std::memchr(at, '\n', static_cast<std::size_t>(end - at))) {
                parse(at, static_cast<std::size_t>(static_cast<const char*>(feed) - at));
                at = static_cast<const char*>(feed) + 1;
            }
            // A line longer than a block does not occur in these logs.
            filled = static_cast<std::size_t>(end - at);
            std::memmove(buffer.data(), at, filled);
        }
        if (filled > 0) {
            parse(buffer.data(), filled);
        }
        ::close(fd);
    }
    std::printf("%.3f %.3f %ld %zu\n", ms_since(start), cpu_ms() - cpu_start, peak_kib(), valid);
    return 0;
}

int child_cold() {
    const auto start = Clock::now();
    const double cpu_start = cpu_ms();
    const std::size_t rows = list_rows();
    std::printf("%.3f %.3f %ld %zu\n", ms_since(start), cpu_ms() - cpu_start, peak_kib(), rows);
    return 0;
}

// Replaces every log by a fresh copy of itself (a new file renamed over the old one), as an
// app that rewrites its log does; the copy is read from the page cache like the original.
void replace_logs(const fs::path& dir) {
    std::vector<fs::path> logs;
    for (const auto& entry : fs::directory_iterator(recent_dir(dir))) {
        if (entry.path().extension() == ".jsonl") {
            logs.push_back(entry.path());
        }
    }
    for (const fs::path& log : logs) {
        const fs::path fresh = log.string() + ".fresh";
        fs::copy_file(log, fresh, fs::copy_options::overwrite_existing);
        fs::rename(fresh, log);
    }
}

// The call right after every log was replaced, in a process that answered before: nothing
// kept from the earlier call can serve it.
int child_replaced(const fs::path& dir) {
    list_rows();
    replace_logs(dir);
    const auto start = Clock::now();
    const double cpu_start = cpu_ms();
    const std::size_t rows = list_rows();
    std::printf("%.3f %.3f %ld %zu\n", ms_since(start), cpu_ms() - cpu_start, peak_kib(), rows);
    return 0;
}

// The replaced call C times over; prints the median wall and CPU milliseconds of a call.
int child_replaced_loop(const fs::path& dir, std::size_t calls) {
    list_rows();
    std::vector<double> walls;
    std::vector<double> cpus;
    for (std::size_t i = 0; i < std::max<std::size_t>(calls, 1); ++i) {
        replace_logs(dir);
        const auto start = Clock::now();
        const double cpu_start = cpu_ms();
        list_rows();
        cpus.push_back(cpu_ms() - cpu_start);
        walls.push_back(ms_since(start));
    }
    std::ranges::sort(walls);
    std::ranges::sort(cpus);
    std::printf("%.3f %.3f %ld\n", walls[walls.size() / 2], cpus[cpus.size() / 2], peak_kib());
    return 0;
}

std::pair<double, double> median_and_p95(std::vector<double> times) {
    std::ranges::sort(times);
    return {times[times.size() / 2], times[std::min(times.size() - 1, times.size() * 95 / 100)]};
}

int child_warm(std::size_t calls) {
    list_rows();
    std::vector<double> times;
    for (std::size_t i = 0; i < calls; ++i) {
        const auto start = Clock::now();
        list_rows();
        times.push_back(ms_since(start));
    }
    const auto [median, p95] = median_and_p95(times);
    std::printf("%.3f %.3f %ld\n", median, p95, peak_kib());
    return 0;
}

// Each round another app logs a newly opened document (the newest of all), as when the
// person works in the suite while the hub is open; only the call is timed.
int child_appended(const fs::path& dir, std::size_t calls) {
    list_rows();
    std::vector<double> times;
    const std::int64_t now = kStart + 400'000'000;
    for (std::size_t i = 0; i < calls; ++i) {
        std::size_t app = i % kSlugs.size();
        if (kSlugs[app] == kNotInstalled || kSlugs[app] == "oppi") {
            app = 0;
        }
        const fs::path document =
            dir / "docs/appended" /
            ("new-" + std::to_string(i) + "." + std::string(kExtensions[app]));
        // As in the fixture, most logged documents are gone by now.
        if (i % 4 == 0) {
            fs::create_directories(document.parent_path());
            std::ofstream(document) << "fixture";
        }
        {
            std::ofstream log(recent_dir(dir) / (std::string(kSlugs[app]) + ".jsonl"),
                              std::ios::app | std::ios::binary);
            log << R"({"app":")" << kSlugs[app] << R"(","path":")" << document.string()
                << R"(","title":"New )" << i << R"(","opened":")"
                << rfc3339_text(now + static_cast<std::int64_t>(i), 0, 0, 3) << "\"}\n";
        }
        const auto start = Clock::now();
        list_rows();
        times.push_back(ms_since(start));
    }
    const auto [median, p95] = median_and_p95(times);
    std::printf("%.3f %.3f %ld\n", median, p95, peak_kib());
    return 0;
}

int child_main(int argc, char** argv) {
    const std::string_view mode = argv[2];
    const fs::path dir = argc > 3 ? argv[3] : "";
    const std::size_t calls = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 0;
    if (mode == "idle") {
        std::printf("0 0 %ld 0\n", peak_kib());
        return 0;
    }
    if (mode == "baseline") {
        return child_baseline(dir);
    }
    if (mode == "cold") {
        return child_cold();
    }
    if (mode == "replaced") {
        return child_replaced(dir);
    }
    if (mode == "replaced-loop") {
        return child_replaced_loop(dir, calls);
    }
    if (mode == "warm") {
        return child_warm(calls);
    }
    if (mode == "appended") {
        return child_appended(dir, calls);
    }
    std::fprintf(stderr, "unknown mode %s\n", argv[2]);
    return 2;
}

// --- the driver ---------------------------------------------------------------------------

// Runs this program as `child MODE DIR CALLS` with the fixture's home and state directory,
// and returns the numbers it prints.
std::vector<double> measure(const std::string& mode, const fs::path& dir, std::size_t calls = 0) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    const std::string home = home_dir(dir).string();
    const std::string state = state_home(dir).string();
    const std::string count = std::to_string(calls);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipe_fds[1], 1);
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        const std::string dir_text = dir.string();
        ::execl("/proc/self/exe", "recent_bench", "child", mode.c_str(), dir_text.c_str(),
                count.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    std::string out;
    char buffer[256];
    for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
        out.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "child %s failed\n", mode.c_str());
        std::exit(1);
    }
    std::vector<double> numbers;
    std::istringstream in(out);
    for (double value; in >> value;) {
        numbers.push_back(value);
    }
    return numbers;
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

// A fresh temporary directory for one fixture.
fs::path make_fixture_dir() {
    std::string pattern = (fs::temp_directory_path() / "fenra-recent-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return pattern;
}

// min / median / max of the values, for the ratios of paired runs.
std::string spread(std::vector<double> values) {
    std::ranges::sort(values);
    char text[64];
    std::snprintf(text, sizeof text, "%.2f / %.2f / %.2f", values.front(),
                  values[values.size() / 2], values.back());
    return text;
}

void run_shape(const Shape& shape, std::size_t runs, std::size_t calls, bool keep) {
    const auto started = Clock::now();
    const Fixture fixture = generate(make_fixture_dir(), shape);
    const double mib = static_cast<double>(fixture.log_bytes) / (1024.0 * 1024.0);
    std::printf(
        "\n7 logs x %zu lines + %zu forget lines: %.1f MiB, %zu distinct paths, %zu %% gone "
        "(generated in %.1f s in %s)\n",
        shape.lines, shape.forgets, mib, fixture.distinct_paths, kGonePercent,
        ms_since(started) / 1000, fixture.dir.c_str());

    // One sample per process: wall and CPU milliseconds, peak KiB.
    struct Samples {
        std::vector<double> wall, cpu, kib;
        void add(const std::vector<double>& numbers) {
            wall.push_back(numbers[0]);
            cpu.push_back(numbers[1]);
            kib.push_back(numbers[2]);
        }
    };
    Samples idle;
    Samples baseline;
    Samples cold;
    Samples replaced;
    std::vector<double> cold_wall_ratios;
    std::vector<double> cold_cpu_ratios;
    std::vector<double> replaced_wall_ratios;
    std::vector<double> replaced_cpu_ratios;
    double rows = 0;
    // Baseline and hub alternate, and each hub run is compared with the baseline run just
    // before it, so that drift on the machine touches both alike.
    for (std::size_t run = 0; run < runs; ++run) {
        idle.add(measure("idle", fixture.dir));
        baseline.add(measure("baseline", fixture.dir));
        const auto first = measure("cold", fixture.dir);
        cold.add(first);
        rows = first[3];
        cold_wall_ratios.push_back(cold.wall.back() / baseline.wall.back());
        cold_cpu_ratios.push_back(cold.cpu.back() / baseline.cpu.back());
        replaced.add(measure("replaced", fixture.dir));
        replaced_wall_ratios.push_back(replaced.wall.back() / baseline.wall.back());
        replaced_cpu_ratios.push_back(replaced.cpu.back() / baseline.cpu.back());
    }
    const auto warm = measure("warm", fixture.dir, calls);
    const auto appended = measure("appended", fixture.dir, calls);

    const double idle_kib = median(idle.kib);
    const double log_kib = static_cast<double>(fixture.log_bytes) / 1024.0;
    const double cold_extra = median(cold.kib) - idle_kib;
    const double base_extra = median(baseline.kib) - idle_kib;
    std::printf("  %-40s %9s %9s %12s\n", "", "wall", "cpu", "peak");
    std::printf("  %-40s %6.1f ms %6.1f ms %+8.1f MiB\n", "floor (read + simdjson per line)",
                median(baseline.wall), median(baseline.cpu), base_extra / 1024);
    std::printf("  %-40s %6.1f ms %6.1f ms %+8.1f MiB  (%.0f rows)\n",
                "recent_documents, first of a process", median(cold.wall), median(cold.cpu),
                cold_extra / 1024, rows);
    std::printf("  %-40s %6.1f ms %6.1f ms\n", "recent_documents, logs replaced",
                median(replaced.wall), median(replaced.cpu));
    std::printf("  %-40s %6.3f ms  (p95 %.3f ms)\n", "recent_documents, unchanged logs", warm[0],
                warm[1]);
    std::printf("  %-40s %6.3f ms  (p95 %.3f ms)\n", "recent_documents, a line appended",
                appended[0], appended[1]);
    std::printf("  (peaks are above a process that does nothing: %.1f MiB)\n", idle_kib / 1024);
    std::printf("  ratios to the floor, min / median / max of %zu paired runs:\n", runs);
    std::printf("    first of a process   wall %s   cpu %s\n", spread(cold_wall_ratios).c_str(),
                spread(cold_cpu_ratios).c_str());
    std::printf("    logs replaced        wall %s   cpu %s   (goal <= 1.2)\n",
                spread(replaced_wall_ratios).c_str(), spread(replaced_cpu_ratios).c_str());
    std::printf("  memory ratio        %.2f  (goal < 2: peak above idle / log size)\n",
                cold_extra / log_kib);
    std::printf("  warm / appended     %.3f / %.3f ms  (goal < 2 ms)\n", warm[0], appended[0]);
    std::fflush(stdout);
    if (!keep) {
        fs::remove_all(fixture.dir);
    }
}

// "N" or "N:F", comma-separated.
std::vector<Shape> parse_shapes(const char* text) {
    std::vector<Shape> shapes;
    std::istringstream list(text);
    for (std::string item; std::getline(list, item, ',');) {
        Shape shape{std::strtoul(item.c_str(), nullptr, 10), 1000};
        if (const auto colon = item.find(':'); colon != std::string::npos) {
            shape.forgets = std::strtoul(item.c_str() + colon + 1, nullptr, 10);
        }
        shapes.push_back(shape);
    }
    return shapes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string_view(argv[1]) == "child") {
        return child_main(argc, argv);
    }
    if (argc == 5 && std::string_view(argv[1]) == "generate") {
        const Shape shape{std::strtoul(argv[3], nullptr, 10), std::strtoul(argv[4], nullptr, 10)};
        const Fixture fixture = generate(argv[2], shape);
        std::printf("%llu %zu\n", static_cast<unsigned long long>(fixture.log_bytes),
                    fixture.distinct_paths);
        return 0;
    }
    std::vector<Shape> shapes = {{20000, 1000}, {20000, 0}, {200000, 1000}};
    std::size_t runs = 7;
    std::size_t calls = 300;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--shapes" && i + 1 < argc) {
            shapes = parse_shapes(argv[++i]);
        } else if (arg == "--runs" && i + 1 < argc) {
            runs = std::max<std::size_t>(1, std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--calls" && i + 1 < argc) {
            calls = std::max<std::size_t>(1, std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--keep") {
            keep = true;
        } else {
            std::fprintf(stderr,
                         "usage: recent_bench [--shapes N[:F][,...]] [--runs R] [--calls C] "
                         "[--keep]\n"
                         "       recent_bench generate DIR N F\n");
            return 2;
        }
    }
    std::printf(
        "recent_documents against reading + validating every line with simdjson "
        "(medians of %zu cold runs, %zu repeated calls)\n",
        runs, calls);
    for (const Shape& shape : shapes) {
        run_shape(shape, runs, calls, keep);
    }
    return 0;
}
