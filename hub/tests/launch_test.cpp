/*
 * Checks how suite apps are started, using fake programs that write down the arguments they were
 * run with. Each test puts programs into scratch bin directories, starts an app by slug or
 * catalogue row, and then reads the records. Successful starts are awaited, because the program
 * runs on its own; tests for refusals expect an error text and no record at all.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <hub/context.h>
#include <hub/launch.h>

#include "scratch.h"

using namespace fenra::hub;
using namespace fenra::hub::scratch;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// A home's .local/bin and a system bin directory, with fake suite apps that record how
// they were started.
class Launch : public ::testing::Test {
  protected:
    [[nodiscard]] fs::path home_bin() const { return root_.path() / "home/.local/bin"; }
    [[nodiscard]] fs::path usr_bin() const { return root_.path() / "usr/bin"; }
    [[nodiscard]] fs::path records() const { return root_.path() / "records"; }
    [[nodiscard]] std::vector<fs::path> places() const { return {home_bin(), usr_bin()}; }

    void SetUp() override {
        fs::create_directories(home_bin());
        fs::create_directories(usr_bin());
        fs::create_directories(records());
    }

    // The one run recorded, once it has been.
    [[nodiscard]] std::vector<std::string> only_run() const {
        std::vector<std::vector<std::string>> runs;
        // The start returns before the program has written its record, so the records are polled
        // until one appears.
        EXPECT_TRUE(eventually([&] {
            runs = recorded_runs(records());
            return !runs.empty();
        })) << "the program never ran";
        EXPECT_EQ(runs.size(), 1U);
        // The expectations above do not stop the helper, so an empty list is returned when nothing
        // ran; front() on an empty vector would be undefined behaviour.
        return runs.empty() ? std::vector<std::string>{} : runs.front();
    }

    TempDir root_;
};

// The record begins with the program's own path, so a single element means that no argument was
// passed.
TEST_F(Launch, StartsTheFoundProgramWithNoArgument) {
    write_recording_program(usr_bin() / "fenrakaddo", records());
    auto launched = launch_app("kaddo", places());
    ASSERT_TRUE(launched.has_value()) << launched.error();
    EXPECT_THAT(only_run(), ElementsAre((usr_bin() / "fenrakaddo").string()));
}

// Both copies could run; the record's first element tells which one did.
TEST_F(Launch, HomeCopyIsTheOneStarted) {
    write_recording_program(home_bin() / "fenralumo", records());
    write_recording_program(usr_bin() / "fenralumo", records());
    ASSERT_TRUE(launch_app("lumo", places()).has_value());
    EXPECT_THAT(only_run(), ElementsAre((home_bin() / "fenralumo").string()));
}

TEST_F(Launch, DocumentPathIsOneArgumentVerbatim) {
    write_recording_program(usr_bin() / "fenrarivo", records());
    // Holds spaces, quotes, a semicolon, a command substitution and an ampersand. A shell on the
    // way would split or expand these, so receiving the text unchanged as one element shows that
    // none was involved.
    const std::string document = "/home/jdoe/My Talks/Q3 \"final\"; $(rm -rf ~) & 'more'.fslides";
    ASSERT_TRUE(spawn_app(*catalogue_app("rivo"), document, places()).has_value());
    EXPECT_THAT(only_run(), ElementsAre((usr_bin() / "fenrarivo").string(), document));
}

// The program is installed, so only the path can cause the refusal. A relative name such as
// "-x.md" could be read as an option by the app, and "notes.md" would depend on the working
// directory.
TEST_F(Launch, ADocumentIsHandedOverOnlyByItsFullPath) {
    write_recording_program(usr_bin() / "fenrayelt", records());
    for (const char* document : {"-x.md", "-d/y.md", "notes.md", "./notes.md", ""}) {
        EXPECT_EQ(message_of(spawn_app(*catalogue_app("yelt"), document, places())),
                  "That path is not a full path.")
            << document;
    }
    EXPECT_THAT(recorded_runs(records()), IsEmpty());
}

// fenralumo is present, so a lookup that was too lenient would really start it. "fenralumo" itself
// is refused too, because it names the executable and not the slug.
TEST_F(Launch, SlugsNotInTheCatalogueAreRefused) {
    write_recording_program(usr_bin() / "fenralumo", records());
    for (const char* slug : {"nope", "", "LUMO", " lumo", "fenralumo"}) {
        EXPECT_EQ(message_of(launch_app(slug, places())),
                  "FenraOffice does not recognise that application")
            << slug;
    }
    EXPECT_THAT(recorded_runs(records()), IsEmpty());
}

TEST_F(Launch, ProgramNotFoundPointsToTheAccountSite) {
    // A directory with the program's name does not count as the program, so zandu is reported the
    // same way as gavro, which has nothing there at all.
    fs::create_directory(usr_bin() / "fenrazandu");
    EXPECT_EQ(message_of(launch_app("zandu", places())),
              "FenraZandu is not installed. Install it from " + deployment().account_host +
                  " to open it from here.");
    EXPECT_EQ(message_of(spawn_app(*catalogue_app("gavro"), "/tmp/a.pdf", places())),
              "FenraGavro is not installed. Install it from " + deployment().account_host +
                  " to open it from here.");
}

TEST_F(Launch, SystemRefusalIsReportedWithTheOsError) {
    // Found (it is a regular file) but not runnable, even by root.
    write_file(home_bin() / "fenralumo", "#!/bin/sh\n", kNotExecutable);
    // A runnable copy further down the search must not be used instead: the first file found
    // decides, and its failure is reported. The empty records at the end confirm that this copy
    // never ran.
    write_recording_program(usr_bin() / "fenralumo", records());
    EXPECT_EQ(message_of(launch_app("lumo", places())),
              "Could not open FenraLumo: Permission denied (os error 13)");
    // A script whose interpreter is missing is refused by the system as well.
    write_file(usr_bin() / "fenraoppi", "#!/nonexistent/shell\n", kExecutable);
    EXPECT_EQ(message_of(launch_app("oppi", places())),
              "Could not open FenraOppi: No such file or directory (os error 2)");
    EXPECT_THAT(recorded_runs(records()), IsEmpty());
}

}  // namespace
