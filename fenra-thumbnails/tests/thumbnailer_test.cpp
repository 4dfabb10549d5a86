/*
 * Runs the thumbnailer object against the real desktop factory, inside a cache and data folder
 * that belong to this process. The documents are of two kinds: OpenDocument files with a preview
 * of a known colour, which an installed thumbnailer is expected to turn into a picture, and text
 * files handed to a process that does not end by itself. The first kind shows what is made,
 * replaced or held back. The second lets a test watch the processes through `/proc` and end them
 * one by one, to see how many overlap. The environment must be set before GLib first reads it, so
 * the fixture sets it up ahead of each test body.
 */
#include <base/testing/eventually.h>
#include <base/testing/files.h>
#include <base/testing/temp_dir.h>
#include <fenra/thumbnails/thumbnailer.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;
using base::testing::TempDir;
using fenra::thumbnails::Size;
using fenra::thumbnails::Thumbnailer;
namespace thumbnails = fenra::thumbnails;

// The colour of the preview the test documents carry, to tell it in the thumbnail.
constexpr guint32 kPreviewColour = 0x2a7f3cff;

// A thumbnailer that never finishes by itself, for the text files of these tests: `tail -f`
// on its input, marked by a line count of its own so that its processes can be told apart
// from any other, until the test ends it (which makes it fail).
std::string slow_marker() {
    // Lies between 700000 and 799999: process 123456 gives 723456. Parallel runs of this test thus
    // normally look for different processes.
    return std::to_string(700000 + (getpid() % 100000));
}

// One home for the whole test process: GLib reads the cache and data folders once per
// process, and the factory writes where GLib says.
struct Home {
    // Declared before the two paths because their initialisers use it, and members are initialised
    // in order of declaration.
    TempDir root{"fenra-thumbnailer"};
    fs::path cache = root / "cache";
    fs::path data = root / "data";

    Home() {
        // The last argument replaces a value inherited from the user's session, so the real cache
        // is not touched.
        setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        // The desktop's settings from a backend of this process's own.
        setenv("GSETTINGS_BACKEND", "memory", 1);
        // The factory finds this entry through the data folder set above. It replaces %i with the
        // input path and %o with the output path, and the MIME type limits the entry to plain
        // text.
        root.write("data/thumbnailers/fenra-slow.thumbnailer",
                   "[Thumbnailer Entry]\nExec=/usr/bin/tail -f --lines=" + slow_marker() +
                       " %i %o\nMimeType=text/plain;\n");
    }
    [[nodiscard]] fs::path thumbnails() const { return cache / "thumbnails"; }
};

const Home& home() {
    // Built on the first call and kept until the process ends, so the tests share one cache. They
    // stay apart because their documents have different URIs.
    static const Home instance;
    return instance;
}

std::string uri_of(const fs::path& path) {
    // Needs an absolute path: GLib returns null for a relative one, and a string cannot be built
    // from that.
    g_autofree gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    return uri;
}

std::int64_t mtime_of(const fs::path& path) {
    struct stat status{};
    EXPECT_EQ(stat(path.c_str(), &status), 0);
    return status.st_mtim.tv_sec;
}

// An OpenDocument text whose package carries a preview picture (Thumbnails/thumbnail.png),
// zipped the way the format asks: the media type first and stored.
fs::path make_odt(const TempDir& dir, std::string_view name) {
    // The package's contents are laid out in a folder beside the document, so that zip can store
    // them under relative names.
    const fs::path parts = dir / (std::string(name) + ".parts");
    fs::create_directories(parts / "Thumbnails");
    base::testing::write_file(parts / "mimetype", "application/vnd.oasis.opendocument.text");
    base::testing::write_file(
        parts / "content.xml",
        R"(<?xml version="1.0" encoding="UTF-8"?><office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" office:version="1.2"/>)");
    g_autoptr(GdkPixbuf) preview = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 200, 250);
    // One flat colour, so that scaling leaves every pixel as it was and the tests can compare
    // exactly.
    gdk_pixbuf_fill(preview, kPreviewColour);
    EXPECT_TRUE(gdk_pixbuf_save(preview, (parts / "Thumbnails/thumbnail.png").c_str(), "png",
                                nullptr, nullptr));
    const fs::path odt = dir / name;
    const std::string zip = FENRA_ZIP;
    const std::string out = odt.string();
    // Two runs, because entries keep the order in which they are added. The first creates the
    // archive with `mimetype` alone, uncompressed (-0) and without extra fields (-X); the second
    // appends the rest. The strings are copied into `args` because the spawn call takes mutable
    // pointers.
    for (std::vector<std::string> args :
         {std::vector<std::string>{zip, "-q", "-0", "-X", out, "mimetype"},
          std::vector<std::string>{zip, "-q", "-r", "-X", out, "content.xml", "Thumbnails"}}) {
        std::vector<gchar*> argv;
        argv.reserve(args.size() + 1);
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        gint status = -1;
        // Runs inside `parts`, so the names in the archive are `content.xml` and `Thumbnails/...`
        // without a leading folder.
        EXPECT_TRUE(g_spawn_sync(parts.c_str(), argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr,
                                 nullptr, nullptr, nullptr, &status, nullptr));
        // The spawn call succeeds once the program has started and been waited for; whether zip
        // itself succeeded is in the wait status.
        EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr));
    }
    return odt;
}

struct Decoded {
    int width = 0;
    int height = 0;
    std::string uri;
    guint32 first_pixel = 0;
};

Decoded decode(const std::string& png) {
    g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    EXPECT_TRUE(gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()),
                                        png.size(), nullptr));
    EXPECT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
    // The loader still owns this picture, so the values are copied out before it is released on
    // return.
    GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader);
    if (image == nullptr) {
        return {};
    }
    const guchar* pixel = gdk_pixbuf_read_pixels(image);
    const gchar* uri = gdk_pixbuf_get_option(image, "tEXt::Thumb::URI");
    // Packs the first three bytes in the order gdk_pixbuf_fill takes them: 2a, 7f, 3c become
    // 0x2a7f3cff. The last byte is set to ff rather than read, as the picture may have no alpha
    // channel.
    return Decoded{
        .width = gdk_pixbuf_get_width(image),
        .height = gdk_pixbuf_get_height(image),
        .uri = uri == nullptr ? "" : uri,
        .first_pixel = (guint32{pixel[0]} << 24U) | (guint32{pixel[1]} << 16U) |
                       (guint32{pixel[2]} << 8U) | 0xffU,
    };
}

// The slow thumbnailer's processes running now.
std::vector<pid_t> slow_thumbnailers() {
    // The kernel separates the arguments in `cmdline` with NUL bytes, and the `s` suffix keeps
    // those inside the literal. The final NUL ends the number, so a longer one with the same
    // digits in front does not match.
    const std::string wanted = "/usr/bin/tail\0-f\0--lines="s + slow_marker() + '\0';
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Process folders are named by their number alone; entries such as `self` are skipped.
        if (!std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        // Compares from the first argument on, so a sandbox wrapper that carries the same command
        // later in its own arguments is not counted.
        if (base::testing::read_file(entry.path() / "cmdline").starts_with(wanted)) {
            found.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return found;
}

class ThumbnailerTest : public ::testing::Test {
  protected:
    // Calling home() here sets the environment before the test body creates a Thumbnailer.
    const Home& home_ = home();
    TempDir documents_{"fenra-thumbnailed"};
};

TEST_F(ThumbnailerTest, MakesAMissingThumbnailWithTheDesktopsThumbnailer) {
    for (const Size size : {Size::normal, Size::large}) {
        SCOPED_TRACE(std::string(thumbnails::folder_name(size)));
        const fs::path odt =
            make_odt(documents_, std::string(thumbnails::folder_name(size)) + ".odt");
        Thumbnailer thumbnailer(home_.thumbnails());
        const auto png = thumbnailer.thumbnail_png(odt.native(), size);
        ASSERT_TRUE(png.has_value());
        const Decoded image = decode(*png);
        // The document's own preview, scaled into the size's square.
        const int edge = size == Size::large ? 256 : 128;
        EXPECT_EQ(image.first_pixel, kPreviewColour);
        // The preview is 200 by 250. It has to shrink to fit 128, while it already fits 256, so
        // only the upper bound is checked.
        EXPECT_LE(std::max(image.width, image.height), edge);
        EXPECT_EQ(image.uri, uri_of(odt));
        // Kept in the cache the standard way, and answered from there.
        const fs::path cached = thumbnails::thumbnail_path(home_.thumbnails(), size, uri_of(odt));
        EXPECT_EQ(base::testing::read_file(cached), *png);
        EXPECT_EQ(
            thumbnails::cached_thumbnail(home_.thumbnails(), size, uri_of(odt), mtime_of(odt)),
            png);
    }
}

TEST_F(ThumbnailerTest, ReplacesAStaleThumbnail) {
    const fs::path odt = make_odt(documents_, "stale.odt");
    const std::string uri = uri_of(odt);
    const fs::path cached = thumbnails::thumbnail_path(home_.thumbnails(), Size::normal, uri);
    fs::create_directories(cached.parent_path());
    g_autoptr(GdkPixbuf) old = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 8, 8);
    gdk_pixbuf_fill(old, 0xff0000ff);
    // An hour older than the document while the URI matches, so only the time makes the entry
    // stale.
    const std::string old_mtime = std::to_string(mtime_of(odt) - 3600);
    ASSERT_TRUE(gdk_pixbuf_save(old, cached.c_str(), "png", nullptr, "tEXt::Thumb::URI",
                                uri.c_str(), "tEXt::Thumb::MTime", old_mtime.c_str(), nullptr));

    Thumbnailer thumbnailer(home_.thumbnails());
    const auto png = thumbnailer.thumbnail_png(odt.native(), Size::normal);
    ASSERT_TRUE(png.has_value());
    // The old picture is red, so this colour shows that a new one was made.
    EXPECT_EQ(decode(*png).first_pixel, kPreviewColour);
}

TEST_F(ThumbnailerTest, DoesNotTryAgainWhatFailedForTheFileAsItIs) {
    const fs::path odt = make_odt(documents_, "failed.odt");
    const std::string uri = uri_of(odt);
    const fs::path record = thumbnails::failure_path(home_.thumbnails(), uri);
    fs::create_directories(record.parent_path());
    // The size does not matter: the reader needs a PNG that loads and carries the two text
    // entries.
    g_autoptr(GdkPixbuf) mark = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 1, 1);
    const std::string mtime = std::to_string(mtime_of(odt));
    ASSERT_TRUE(gdk_pixbuf_save(mark, record.c_str(), "png", nullptr, "tEXt::Thumb::URI",
                                uri.c_str(), "tEXt::Thumb::MTime", mtime.c_str(), nullptr));

    Thumbnailer thumbnailer(home_.thumbnails());
    // The document has a preview that could be used, so an empty answer comes from the record and
    // not from a failed attempt.
    EXPECT_FALSE(thumbnailer.thumbnail_png(odt.native(), Size::normal).has_value());
    EXPECT_FALSE(fs::exists(thumbnails::thumbnail_path(home_.thumbnails(), Size::normal, uri)));
}

TEST_F(ThumbnailerTest, MakesNothingWhenTheDesktopDisabledThumbnailers) {
    const fs::path odt = make_odt(documents_, "disabled.odt");
    const std::string uri = uri_of(odt);
    g_autoptr(GSettings) settings = g_settings_new("org.gnome.desktop.thumbnailers");
    // Goes to the memory backend chosen in Home, so the user's own desktop setting stays as it is.
    ASSERT_TRUE(g_settings_set_boolean(settings, "disable-all", TRUE));
    {
        Thumbnailer thumbnailer(home_.thumbnails());
        EXPECT_FALSE(thumbnailer.thumbnail_png(odt.native(), Size::normal).has_value());
    }
    // Nothing was made, and nothing failed: once allowed again, the file is thumbnailed.
    EXPECT_FALSE(fs::exists(thumbnails::thumbnail_path(home_.thumbnails(), Size::normal, uri)));
    // A record here would match the unchanged file and make the last check of this test fail.
    EXPECT_FALSE(fs::exists(thumbnails::failure_path(home_.thumbnails(), uri)));
    g_settings_reset(settings, "disable-all");
    // A new object with factories of its own, so the result does not hang on an existing factory
    // noticing the changed setting.
    Thumbnailer thumbnailer(home_.thumbnails());
    EXPECT_TRUE(thumbnailer.thumbnail_png(odt.native(), Size::normal).has_value());
}

TEST_F(ThumbnailerTest, AnswersNothingForAFileThatIsGone) {
    Thumbnailer thumbnailer(home_.thumbnails());
    EXPECT_FALSE(thumbnailer.thumbnail_png((documents_ / "gone.odt").native(), Size::normal));
}

// Five documents asked for at once: their thumbnailers run two at a time, and each that
// fails is recorded. Each runs until the test ends it, so those seen together did overlap.
TEST_F(ThumbnailerTest, RunsAtMostTwoThumbnailersAtOnceAndRecordsFailures) {
    constexpr int kDocuments = 5;
    std::vector<fs::path> texts;
    texts.reserve(kDocuments);
    for (int i = 0; i < kDocuments; ++i) {
        texts.push_back(documents_.write("note-" + std::to_string(i) + ".txt", "a note\n"));
    }
    Thumbnailer thumbnailer(home_.thumbnails());
    std::atomic<int> answered = 0;
    std::atomic<int> answered_with_picture = 0;
    // Declared after the thumbnailer and the counters, so the threads are joined before anything
    // they refer to is destroyed.
    std::vector<std::jthread> askers;
    askers.reserve(texts.size());
    for (const fs::path& text : texts) {
        // The path is copied into each thread; the thumbnailer and the counters are shared by
        // reference.
        askers.emplace_back([&thumbnailer, &answered, &answered_with_picture, text] {
            if (thumbnailer.thumbnail_png(text.native(), Size::normal)) {
                ++answered_with_picture;
            }
            ++answered;
        });
    }

    std::set<pid_t> seen;
    std::size_t most_at_once = 0;
    for (int ended = 0; ended < kDocuments; ++ended) {
        // While two or more are waiting, two run.
        const auto expected = static_cast<std::size_t>(std::min(2, kDocuments - ended));
        std::vector<pid_t> running;
        ASSERT_TRUE(base::testing::eventually([&] {
            running = slow_thumbnailers();
            // Accepts more than expected, so that a third process shows up in `most_at_once`
            // instead of stalling the wait.
            return running.size() >= expected;
        }));
        most_at_once = std::max(most_at_once, running.size());
        seen.insert(running.begin(), running.end());
        // Being killed makes the thumbnailer fail: its caller records that and frees its place,
        // which lets the next document start.
        ASSERT_EQ(kill(running.front(), SIGKILL), 0);
        // Waits until the process is gone from the list, or the next round could count it again
        // and pick it once more.
        ASSERT_TRUE(base::testing::eventually([&] {
            const std::vector<pid_t> now = slow_thumbnailers();
            return std::ranges::find(now, running.front()) == now.end();
        }));
    }
    // Destroying the threads joins them, so the counters and failure records are final before they
    // are checked.
    askers.clear();

    // Equality checks both sides: no more than two ran together, and two really did overlap.
    EXPECT_EQ(most_at_once, 2U);
    // Five different processes for five documents, so the waiting ones got their turn too.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kDocuments));
    EXPECT_EQ(answered, kDocuments);
    EXPECT_EQ(answered_with_picture, 0);
    for (const fs::path& text : texts) {
        EXPECT_TRUE(thumbnails::failed_before(home_.thumbnails(), uri_of(text), mtime_of(text)))
            << text;
    }
}

}  // namespace
