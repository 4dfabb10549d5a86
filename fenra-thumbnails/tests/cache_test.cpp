/*
 * Checks the cache reader against real PNG files written into a temporary cache, without running
 * any thumbnailer. One helper writes a thumbnail with the two text entries the reader compares,
 * and another rearranges such a file so that the text follows the image. The tests pin the paths
 * derived from a URI, the choice of size, which entries are accepted, and how long a failure
 * record counts. Expected times are passed in as numbers, so the documents named by the URIs need
 * not exist.
 */
#include <base/testing/files.h>
#include <base/testing/temp_dir.h>
#include <fenra/thumbnails/cache.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

namespace fs = std::filesystem;
using fenra::thumbnails::Size;
namespace thumbnails = fenra::thumbnails;

constexpr std::string_view kUri = "file:///home/ana/Documents/report.fnwd";
constexpr std::int64_t kMtime = 1765000000;

// A thumbnail as the cache holds one: a PNG naming the file it was made from.
void write_thumbnail(const fs::path& png, std::string_view uri, std::string_view mtime) {
    fs::create_directories(png.parent_path());
    g_autoptr(GdkPixbuf) image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 16, 12);
    gdk_pixbuf_fill(image, 0x336699ff);
    // Copied because the varargs of gdk_pixbuf_save need NUL-terminated strings, which a
    // string_view does not promise.
    const std::string uri_text(uri);
    const std::string mtime_text(mtime);
    // A failed assertion leaves only this helper; the calling test goes on and fails at its own
    // checks.
    ASSERT_TRUE(gdk_pixbuf_save(image, png.c_str(), "png", nullptr, "tEXt::Thumb::URI",
                                uri_text.c_str(), "tEXt::Thumb::MTime", mtime_text.c_str(),
                                nullptr));
}

// The same PNG with its text chunks moved after the image data, where some writers put them.
std::string text_after_image(const std::string& png) {
    // A PNG starts with an 8-byte signature, and its chunks follow without gaps.
    constexpr std::size_t kSignature = 8;
    std::string head = png.substr(0, kSignature);
    std::string texts;
    std::string end;
    for (std::size_t at = kSignature; at + 8 <= png.size();) {
        const auto byte = [&](std::size_t i) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + i]));
        };
        // The chunk length is big-endian and counts the data alone.
        const std::uint32_t length =
            (byte(0) << 24U) | (byte(1) << 16U) | (byte(2) << 8U) | byte(3);
        // The 12 extra bytes are the length, type and checksum fields, 4 each. The header chunk
        // has 13 data bytes, so it takes 25 and the walk moves from offset 8 to 33.
        const std::string chunk = png.substr(at, std::size_t{12} + length);
        const std::string type = png.substr(at + 4, 4);
        if (type == "tEXt") {
            // Chunks move whole. A checksum covers only its own chunk's type and data, so it stays
            // right in the new place.
            texts += chunk;
        } else if (type == "IEND") {
            // Kept apart because this chunk must remain the last one in the file.
            end += chunk;
        } else {
            head += chunk;
        }
        at += chunk.size();
    }
    // Without a text chunk to move, the result would equal the input and the case built on it
    // would prove nothing.
    EXPECT_FALSE(texts.empty());
    return head + texts + end;
}

TEST(ThumbnailCache, NamesAThumbnailByTheMd5OfItsUri) {
    // The standard's own example.
    EXPECT_EQ(thumbnails::file_name("file:///home/jens/photos/me.png"),
              "c6ee772d9e49320e97ec29a7eb5b1697.png");
    EXPECT_EQ(thumbnails::thumbnail_path("/c", Size::normal, "file:///home/jens/photos/me.png"),
              "/c/normal/c6ee772d9e49320e97ec29a7eb5b1697.png");
    EXPECT_EQ(thumbnails::thumbnail_path("/c", Size::large, "file:///home/jens/photos/me.png"),
              "/c/large/c6ee772d9e49320e97ec29a7eb5b1697.png");
    EXPECT_EQ(thumbnails::failure_path("/c", "file:///home/jens/photos/me.png"),
              "/c/fail/gnome-thumbnail-factory/c6ee772d9e49320e97ec29a7eb5b1697.png");
}

TEST(ThumbnailCache, TakesLargeFromScaleTwoUp) {
    EXPECT_EQ(thumbnails::size_for_scale(0), Size::normal);
    EXPECT_EQ(thumbnails::size_for_scale(1), Size::normal);
    EXPECT_EQ(thumbnails::size_for_scale(2), Size::large);
    EXPECT_EQ(thumbnails::size_for_scale(3), Size::large);
}

// A fixture cache: one valid entry per size, one stale, one made from another file, one
// failure record, and entries that are no thumbnails at all.
TEST(ThumbnailCache, ShowsOnlyAThumbnailThatMatchesTheFile) {
    const base::testing::TempDir cache("fenra-thumbnail-cache");
    const std::string valid = "file:///d/valid.fnwd";
    const std::string large_only = "file:///d/large%20only.fnwd";
    const std::string stale = "file:///d/stale.fnwd";
    const std::string other = "file:///d/other.fnwd";
    const std::string junk_mtime = "file:///d/junk-mtime.fnwd";
    const std::string not_png = "file:///d/not-png.fnwd";
    const std::string missing = "file:///d/missing.fnwd";
    const std::string mtime = std::to_string(kMtime);
    write_thumbnail(thumbnails::thumbnail_path(cache.path(), Size::normal, valid), valid, mtime);
    write_thumbnail(thumbnails::thumbnail_path(cache.path(), Size::large, large_only), large_only,
                    mtime);
    // One second older than the time asked for, the smallest difference the cache can express.
    write_thumbnail(thumbnails::thumbnail_path(cache.path(), Size::normal, stale), stale,
                    std::to_string(kMtime - 1));
    // Lies under the name derived from one URI but names another inside, so only the comparison of
    // Thumb::URI can turn it away.
    write_thumbnail(thumbnails::thumbnail_path(cache.path(), Size::normal, other),
                    "file:///d/another.fnwd", mtime);
    // Gives "1765000000x". The digits parse to the right time, so the entry is refused only
    // because the parser must reach the end of the text.
    write_thumbnail(thumbnails::thumbnail_path(cache.path(), Size::normal, junk_mtime), junk_mtime,
                    mtime + "x");
    const std::string text_last = "file:///d/text-last.fnwd";
    const fs::path text_last_png =
        thumbnails::thumbnail_path(cache.path(), Size::normal, text_last);
    write_thumbnail(text_last_png, text_last, mtime);
    // Overwrites the entry with the rearranged bytes, keeping its path, URI and time.
    base::testing::write_file(text_last_png,
                              text_after_image(base::testing::read_file(text_last_png)));
    cache.write(
        fs::relative(thumbnails::thumbnail_path(cache.path(), Size::normal, not_png), cache.path())
            .string(),
        "not a picture");

    struct Case {
        std::string_view what;
        std::string uri;
        Size size;
        bool shown;
    };
    // The entries for `valid` and `large_only` are each asked for in both sizes, which shows that
    // a lookup does not fall back to the other size.
    const std::array cases = {
        Case{"valid", valid, Size::normal, true},
        Case{"valid, other size", valid, Size::large, false},
        Case{"large", large_only, Size::large, true},
        Case{"text after the image data", text_last, Size::normal, true},
        Case{"large, normal asked", large_only, Size::normal, false},
        Case{"stale mtime", stale, Size::normal, false},
        Case{"made from another file", other, Size::normal, false},
        Case{"mtime not a number", junk_mtime, Size::normal, false},
        Case{"not a PNG", not_png, Size::normal, false},
        Case{"none", missing, Size::normal, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto png = thumbnails::cached_thumbnail(cache.path(), c.size, c.uri, kMtime);
        // Must stop the test on a mismatch, since the next check dereferences the optional.
        ASSERT_EQ(png.has_value(), c.shown);
        if (c.shown) {
            // The bytes must be those on disk, not a re-encoded picture.
            EXPECT_EQ(*png, base::testing::read_file(
                                thumbnails::thumbnail_path(cache.path(), c.size, c.uri)));
        }
    }
}

TEST(ThumbnailCache, AFailureCountsForTheFileAsItWas) {
    const base::testing::TempDir cache("fenra-thumbnail-cache");
    // A record has the same form as a thumbnail and is checked the same way; only its folder
    // differs.
    write_thumbnail(thumbnails::failure_path(cache.path(), kUri), kUri, std::to_string(kMtime));
    EXPECT_TRUE(thumbnails::failed_before(cache.path(), kUri, kMtime));
    // Changed since: tried again.
    EXPECT_FALSE(thumbnails::failed_before(cache.path(), kUri, kMtime + 60));
    EXPECT_FALSE(thumbnails::failed_before(cache.path(), "file:///d/never-tried.fnwd", kMtime));
    // A failure record is no thumbnail.
    EXPECT_FALSE(thumbnails::cached_thumbnail(cache.path(), Size::normal, kUri, kMtime));
}

}  // namespace
