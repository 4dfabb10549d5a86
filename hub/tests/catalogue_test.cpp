/*
 * Checks the app catalogue and the search for the apps' programs. The first tests pin the rows,
 * their order and the recent-documents view that runs parallel to them. The Places tests build a
 * scratch tree of bin directories and pass it in explicitly, so installed programs on the machine
 * cannot affect them. The SearchPlaces tests cover how the real list is derived from the
 * environment, first with an injected one and then with the process's own variables.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <hub/catalogue.h>
#include <hub/context.h>
#include <unistd.h>

#include "scratch.h"

using namespace fenra::hub;
using namespace fenra::hub::scratch;

namespace {

// Compares addresses, not contents: a lookup must return the catalogue's own row. The slugs are
// collected on the way to pin their order as well.
TEST(Catalogue, LookupBySlugIsExact) {
    std::vector<std::string_view> slugs;
    for (const CatalogueApp& app : catalogue()) {
        slugs.push_back(app.slug);
        EXPECT_EQ(catalogue_app(app.slug), &app);
    }
    EXPECT_THAT(slugs, testing::ElementsAre("lumo", "kaddo", "rivo", "zandu", "oppi", "yelt",
                                            "hollo", "gavro"));
    const CatalogueApp* lumo = catalogue_app("lumo");
    ASSERT_NE(lumo, nullptr);
    EXPECT_EQ(lumo->name, "FenraLumo");
    EXPECT_EQ(lumo->description, "Documents");
    EXPECT_EQ(lumo->executable, "fenralumo");
    EXPECT_EQ(catalogue_app("gavro")->description, "PDF files");

    // The last entry is given its length, 5, so that the NUL stays part of the view. A lookup that
    // compared C strings would stop at the NUL and wrongly accept it as "lumo".
    for (std::string_view miss : std::initializer_list<std::string_view>{
             "LUMO", "Lumo", " lumo", "lumo ", "", "fenralumo", "FenraLumo", "lum", "lumo\n",
             std::string_view("lumo\0", 5)}) {
        EXPECT_EQ(catalogue_app(miss), nullptr) << '"' << miss << '"';
    }
}

// The file types each app opens, its log and the folder rule, as the recent documents and
// opening a file use them.
TEST(Catalogue, FileTypesLogsAndFolders) {
    struct Row {
        std::string_view slug;
        std::string_view log;
        std::vector<std::string_view> extensions;
        bool opens_folders;
    };
    // The rows stand in catalogue order, because the loop below pairs them with the catalogue by
    // index. hollo has no log and no extensions, and oppi alone opens folders.
    const Row rows[] = {
        {"lumo", "lumo.jsonl", {"fnlu", "docx"}, false},
        {"kaddo", "kaddo.jsonl", {"fnka", "xlsx"}, false},
        {"rivo", "rivo.jsonl", {"frsl", "fnri"}, false},
        {"zandu", "zandu.jsonl", {"db", "fnza", "gpkg", "sqlite", "sqlite3"}, false},
        {"oppi", "oppi.jsonl", {"fnop"}, true},
        {"yelt", "yelt.jsonl", {"md", "markdown"}, false},
        {"hollo", "", {}, false},
        {"gavro", "gavro.jsonl", {"pdf"}, false},
    };
    // Both sizes are asserted before the loop, since it indexes the two lists with the same i and
    // a shorter one would be read past its end.
    ASSERT_EQ(catalogue().size(), std::size(rows));
    ASSERT_EQ(app_files().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const CatalogueApp& app = catalogue()[i];
        const fenra::recent::AppFiles& files = app_files()[i];
        EXPECT_EQ(app.slug, rows[i].slug);
        EXPECT_EQ(app.log, rows[i].log) << app.slug;
        EXPECT_THAT(app.extensions, testing::ElementsAreArray(rows[i].extensions)) << app.slug;
        EXPECT_EQ(app.opens_folders, rows[i].opens_folders) << app.slug;
        // The recent-documents view of the same row.
        EXPECT_EQ(files.slug, app.slug);
        EXPECT_EQ(files.log, app.log);
        // Equal data pointers mean that the view shares the catalogue's extension list rather than
        // holding a copy that could drift from it.
        EXPECT_EQ(files.extensions.data(), app.extensions.data()) << app.slug;
        EXPECT_EQ(files.extensions.size(), app.extensions.size()) << app.slug;
        EXPECT_EQ(files.opens_folders, app.opens_folders) << app.slug;
    }
}

// The build takes every icon in the page's assets folder: each app has one.
TEST(Catalogue, EachAppHasAnIcon) {
    const fenra::webview::AssetTable assets = embedded_assets();
    for (const CatalogueApp& app : catalogue()) {
        // The icon's path is built from the slug, so "lumo" needs "/assets/lumo.png"; renaming a
        // slug means renaming its icon.
        EXPECT_NE(assets.find("/assets/" + std::string(app.slug) + ".png"), nullptr) << app.slug;
    }
}

// Three places laid out like the home's .local/bin, /usr/local/bin and /usr/bin.
class Places : public testing::Test {
  protected:
    [[nodiscard]] fs::path home_bin() const { return root_.path() / "home/.local/bin"; }
    [[nodiscard]] fs::path local_bin() const { return root_.path() / "usr/local/bin"; }
    [[nodiscard]] fs::path usr_bin() const { return root_.path() / "usr/bin"; }
    // The order is the search priority: the home's copy comes before both system places.
    [[nodiscard]] std::vector<fs::path> places() const {
        return {home_bin(), local_bin(), usr_bin()};
    }

    void SetUp() override {
        for (const fs::path& place : places()) {
            fs::create_directories(place);
        }
    }

    // GoogleTest builds a new fixture for each test, so each one starts with its own tree and sees
    // no programs from another.
    TempDir root_;
};

// fenralumo is in the first and last places and must come from the first. fenrarivo is only in the
// last, so the search has to pass two places without it, and fenraoppi is nowhere.
TEST_F(Places, FirstPlaceHoldingARegularFileWins) {
    write_file(home_bin() / "fenralumo", "#!/bin/sh\n", kExecutable);
    write_file(usr_bin() / "fenralumo", "#!/bin/sh\n", kExecutable);
    write_file(usr_bin() / "fenrarivo", "#!/bin/sh\n", kExecutable);

    EXPECT_EQ(executable("fenralumo", places()), home_bin() / "fenralumo");
    EXPECT_EQ(executable("fenrarivo", places()), usr_bin() / "fenrarivo");
    EXPECT_EQ(executable("fenraoppi", places()), std::nullopt);
}

TEST_F(Places, OnlyRegularFilesCountAndExecutePermissionDoesNotMatter) {
    write_file(root_.path() / "elsewhere/real", "#!/bin/sh\n", kExecutable);
    // A link to a file counts, wherever it points; a dangling link and a link to a
    // directory do not, and the search goes on behind them.
    fs::create_symlink(root_.path() / "elsewhere/real", local_bin() / "fenrakaddo");
    // No other place holds fenrarivo, so the dangling link must lead to no result rather than to
    // the link's own path.
    fs::create_symlink(root_.path() / "elsewhere/missing", home_bin() / "fenrarivo");
    // The link leads to a directory and comes first in the search; the regular file in usr/bin
    // must be found behind it.
    fs::create_symlink(root_.path() / "elsewhere", home_bin() / "fenrazandu");
    write_file(usr_bin() / "fenrazandu", "#!/bin/sh\n", kExecutable);
    fs::create_directory(usr_bin() / "fenraoppi");
    // Found although it cannot be run: the search answers only where the program is, and a refusal
    // to run it is left to the start itself.
    write_file(local_bin() / "fenrayelt", "not even a script", kNotExecutable);

    EXPECT_EQ(executable("fenrakaddo", places()), local_bin() / "fenrakaddo");
    EXPECT_EQ(executable("fenrarivo", places()), std::nullopt);
    EXPECT_EQ(executable("fenrazandu", places()), usr_bin() / "fenrazandu");
    EXPECT_EQ(executable("fenraoppi", places()), std::nullopt);
    EXPECT_EQ(executable("fenrayelt", places()), local_bin() / "fenrayelt");
}

TEST_F(Places, PlacesThatCannotBeSearchedArePassedOver) {
    write_file(usr_bin() / "fenrahollo", "#!/bin/sh\n", kExecutable);
    write_file(root_.path() / "a-file", "", kNotExecutable);
    // A missing directory, a regular file used as a directory and an empty path all come before
    // the one usable place; none of them may end the search. Joining a name to an empty path gives
    // a bare relative name, which would depend on the working directory.
    const std::vector<fs::path> odd = {root_.path() / "missing", root_.path() / "a-file",
                                       fs::path(), usr_bin()};
    EXPECT_EQ(executable("fenrahollo", odd), usr_bin() / "fenrahollo");
    EXPECT_EQ(executable("fenrahollo", std::vector<fs::path>{}), std::nullopt);
}

// The files are written in the order gavro, kaddo, lumo and spread over three places, yet the
// result must follow the catalogue: lumo, kaddo, gavro. kaddo counts without execute permission,
// while the directory named fenrarivo does not count.
TEST_F(Places, InstalledAppsInCatalogueOrderWithTheirRows) {
    EXPECT_TRUE(installed_apps(places()).empty());

    write_file(usr_bin() / "fenragavro", "#!/bin/sh\n", kExecutable);
    write_file(home_bin() / "fenrakaddo", "#!/bin/sh\n", kNotExecutable);
    write_file(local_bin() / "fenralumo", "#!/bin/sh\n", kExecutable);
    fs::create_directory(usr_bin() / "fenrarivo");

    const auto apps = installed_apps(places());
    ASSERT_EQ(apps.size(), 3U);
    // ordered_json keeps members in insertion order, so comparing the dumped text also pins the
    // member order that to_json gives.
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const InstalledApp& app : apps) {
        rows.push_back(to_json(app));
    }
    EXPECT_EQ(
        rows.dump(),
        R"([{"slug":"lumo","name":"FenraLumo","description":"Documents","installed":true},)"
        R"({"slug":"kaddo","name":"FenraKaddo","description":"Spreadsheets","installed":true},)"
        R"({"slug":"gavro","name":"FenraGavro","description":"PDF files","installed":true}])");
}

// The real search places come from the environment at each call.
TEST(SearchPlaces, HomeThenUserProfileThenNone) {
    const fs::path system_places[] = {"/usr/local/bin", "/usr/bin"};
    // A null pointer stands for a variable that is not set and "" for one that is set but empty;
    // both must lead on to the next choice.
    struct Case {
        const char* home;
        const char* profile;
        std::optional<fs::path> first;
    };
    const Case cases[] = {
        {"/home/jdoe", "/profiles/jdoe", fs::path("/home/jdoe/.local/bin")},
        {nullptr, "/profiles/jdoe", fs::path("/profiles/jdoe/.local/bin")},
        {nullptr, nullptr, std::nullopt},
        // An empty value would search relative to the working directory.
        {"", "/profiles/jdoe", fs::path("/profiles/jdoe/.local/bin")},
        {"", "", std::nullopt},
    };
    for (const Case& c : cases) {
        // The null check is needed because building a std::string from a null pointer is undefined
        // behaviour.
        const auto variable = [](const char* value) {
            return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
        };
        const auto env = base::testing::env_of(
            {{"HOME", variable(c.home)}, {"USERPROFILE", variable(c.profile)}});
        std::vector<fs::path> expected;
        if (c.first) {
            expected.push_back(*c.first);
        }
        // The two system places follow in each case, so without a usable home the list has two
        // entries instead of three.
        expected.insert(expected.end(), std::begin(system_places), std::end(system_places));
        EXPECT_EQ(search_places(env), expected)
            << "HOME=" << (c.home ? c.home : "(unset)")
            << " USERPROFILE=" << (c.profile ? c.profile : "(unset)");
    }
}

// Calls executable() without places, so the list must be worked out from the environment at that
// moment. A list cached at the first call could not notice the change of variables between the two
// lookups.
TEST(SearchPlaces, ExecutableFollowsHomeAtEachCall) {
    TempDir home;
    write_file(home.path() / ".local/bin/fenrazandu", "#!/bin/sh\n", kExecutable);
    {
        EnvOverride variable("HOME", home.path().c_str());
        EXPECT_EQ(executable("fenrazandu"), home.path() / ".local/bin/fenrazandu");
    }
    // With HOME unset, the same directory can be reached only through USERPROFILE, so this second
    // lookup exercises the fallback.
    EnvOverride unset("HOME", nullptr);
    EnvOverride profile("USERPROFILE", home.path().c_str());
    EXPECT_EQ(executable("fenrazandu"), home.path() / ".local/bin/fenrazandu");
}

}  // namespace
