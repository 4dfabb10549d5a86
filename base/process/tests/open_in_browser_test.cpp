#include <base/process/open_in_browser.h>
#include <base/testing/eventually.h>
#include <base/testing/files.h>
#include <base/testing/temp_dir.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace fenra::process {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::testing::eventually;
using base::testing::read_file;
using base::testing::TempDir;
using base::testing::write_file;

// Puts a fake "xdg-open" first on PATH that records its pid and its arguments.
class OpenInBrowser : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        saved_path_ = path ? path : "";
        fs::create_directory(temp / "bin");
        ::setenv("PATH", ((temp / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", saved_path_.c_str(), 1); }

    void install_opener(unsigned mode = 0755) {
        const fs::path script = temp / "bin" / "xdg-open";
        write_file(script,
                   "#!/bin/sh\n"
                   "out='" +
                       temp.path().string() +
                       "'\n"
                       "echo $$ > \"$out/pid\"\n"
                       "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$out/args.part\"\n"
                       "mv \"$out/args.part\" \"$out/args\"\n");
        ::chmod(script.c_str(), mode);
    }
    [[nodiscard]] fs::path args_file() const { return temp / "args"; }

    TempDir temp;

  private:
    std::string saved_path_;
};

TEST_F(OpenInBrowser, HandsTheTrimmedAddressToTheOpenerAsItsOneArgument) {
    install_opener();
    struct Case {
        std::string address;
        std::string argument;
    };
    const Case cases[] = {
        {"https://account.example/consent?a=1&b=two#frag",
         "https://account.example/consent?a=1&b=two#frag"},
        {" \t https://account.example/x \n", "https://account.example/x"},
        {"\xE2\x80\x83https://account.example/em-space", "https://account.example/em-space"},
        {"http://127.0.0.1:8123/cb", "http://127.0.0.1:8123/cb"},
        {"http://127.0.0.1:80/", "http://127.0.0.1:80/"},
        {"http://127.0.0.1:8123?code=x", "http://127.0.0.1:8123?code=x"},
        {"https://ACCOUNT.Example/x", "https://ACCOUNT.Example/x"},
        {"https://account.example:443/x", "https://account.example:443/x"},
        {"https://account.example?q#f", "https://account.example?q#f"},
        {"https://[2001:db8::1]:8443/", "https://[2001:db8::1]:8443/"},
        {"https://account.example/a\\b", "https://account.example/a\\b"},
        // No shell sees it: metacharacters arrive as they are.
        {"https://a.example/?q=$(touch pwned);`id` 'x' \"y\" | z",
         "https://a.example/?q=$(touch pwned);`id` 'x' \"y\" | z"},
    };
    for (const Case& c : cases) {
        fs::remove(args_file());
        const auto opened = open_in_browser(c.address);
        ASSERT_TRUE(opened.has_value()) << opened.error();
        ASSERT_TRUE(eventually([&] { return fs::exists(args_file()); })) << c.address;
        EXPECT_EQ(read_file(args_file()), "[" + c.argument + "]\n");
    }
    EXPECT_FALSE(fs::exists(temp / "pwned"));
}

TEST_F(OpenInBrowser, TheFinishedOpenerDoesNotStayAZombie) {
    install_opener();
    ASSERT_TRUE(open_in_browser("https://account.example/"));
    ASSERT_TRUE(eventually([&] { return fs::exists(args_file()); }));
    const std::string pid = read_file(temp / "pid");
    const fs::path proc = "/proc/" + pid.substr(0, pid.find('\n'));
    // An exited child that nobody reaps keeps its /proc entry (state Z) for ever.
    EXPECT_TRUE(eventually([&] { return !fs::exists(proc); })) << read_file(proc / "stat");
}

TEST_F(OpenInBrowser, RefusesAnythingButHttpsAndLoopbackHttpWithAPort) {
    install_opener();
    const std::string refused[] = {
        "http://localhost:8000/",
        "http://[::1]:9/",
        "http://127.0.0.1/",
        "http://127.0.0.1",
        "http://127.0.0.1.evil.example:8000/",
        "http://127.0.0.2:8000/",
        "http://0x7f.0.0.1:8000/",
        "http:127.0.0.1:8000/",
        "http:\\\\127.0.0.1:8000/",
        "https:account.example",
        "https:\\\\account.example/",
        "\x01https://account.example/",
        "wss://account.example/",
        // Read otherwise by the URL parser than they are written, or not read at all.
        "http://127.0.0.1:8000@evil.example/",
        "http://127.0.0.1:/callback",
        "http://127.0.0.1:99999/",
        "https://user@account.example/",
        "https://account.example\\path",
        "https://acc\tount.example/",
        "https://%61ccount.example/",
        "https://b\u00FCcher.example/",
        "https://",
        "https://a b/",
        "HTTPS://account.example/",
        "https:/account.example",
        "ftp://account.example/",
        "javascript:alert(1)",
        "file:///etc/passwd",
        "",
        "   ",
        std::string("https://a.example/\0https://evil.example", 39),
    };
    for (const std::string& address : refused) {
        const auto opened = open_in_browser(address);
        ASSERT_FALSE(opened.has_value()) << address;
        EXPECT_EQ(opened.error(), "Only a secure web address can be opened");
    }
    EXPECT_FALSE(fs::exists(temp / "pid")) << "the opener must not have run";
}

TEST_F(OpenInBrowser, AMissingOpenerGivesTheSystemText) {
    ::setenv("PATH", (temp / "bin").c_str(), 1);  // empty directory
    const auto opened = open_in_browser("https://account.example/");
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), "Could not open the browser: No such file or directory (os error 2)");
}

TEST_F(OpenInBrowser, AnOpenerThatCannotRunGivesTheSystemText) {
    install_opener(0644);
    ::setenv("PATH", (temp / "bin").c_str(), 1);
    const auto opened = open_in_browser("https://account.example/");
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), "Could not open the browser: Permission denied (os error 13)");
}

// The opener is looked for on the PATH of the environment the call is given; the process's
// own PATH is not read.
TEST_F(OpenInBrowser, LooksForTheOpenerOnThePathItIsGiven) {
    install_opener();
    const auto path_of = [](std::string path) -> os::EnvLookup {
        return [path = std::move(path)](std::string_view name) -> std::optional<std::string> {
            if (name == "PATH") {
                return path;
            }
            return std::nullopt;
        };
    };
    fs::create_directory(temp / "empty");
    const auto missing =
        open_in_browser("https://account.example/", path_of((temp / "empty").string()));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(),
              "Could not open the browser: No such file or directory (os error 2)");

    // Found only where the given PATH names; the process's own PATH no longer leads to it.
    fs::create_directory(temp / "given");
    fs::rename(temp / "bin" / "xdg-open", temp / "given" / "xdg-open");
    ASSERT_TRUE(
        open_in_browser("https://account.example/given", path_of((temp / "given").string())));
    ASSERT_TRUE(eventually([&] { return fs::exists(args_file()); }));
    EXPECT_EQ(read_file(args_file()), "[https://account.example/given]\n");
}

}  // namespace
}  // namespace fenra::process
