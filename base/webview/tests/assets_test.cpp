/*
 * Tests looking up embedded assets by request path, unpacking them and naming their MIME types.
 * The fixture compresses small texts with Brotli at run time and builds a table from them, so
 * lookups and decompression run on real compressed data. Tables with and without "/index.html"
 * show that the fallback depends on that entry.
 */
#include <base/webview/assets.h>
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace fenra::webview;

namespace {

std::vector<std::uint8_t> brotli(std::string_view text) {
    // The encoder reads `size` as the room available and overwrites it with the bytes written,
    // which is why the vector is shrunk to it afterwards.
    std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
    std::vector<std::uint8_t> out(size);
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                      out.data()));
    out.resize(size);
    return out;
}

// A small table shaped like the real one: sorted, with a nested index and no ".html" twins.
struct Fixture {
    // Members are initialized in the order they are declared, so the byte vectors must stay above
    // `assets`, and `assets` above `table`.
    std::vector<std::uint8_t> index = brotli("<!doctype html><title>hub</title>");
    std::vector<std::uint8_t> app = brotli("export {}");
    std::vector<std::uint8_t> docs = brotli("<p>docs</p>");
    std::vector<std::uint8_t> about = brotli("<p>about</p>");
    std::vector<Asset> assets{
        {"/about.html", about},
        {"/app.js", app},
        {"/docs/index.html", docs},
        {"/index.html", index},
    };
    AssetTable table{assets};
};

}  // namespace

TEST(AssetTable, ResolvesRequestPathsWithFallbacks) {
    Fixture f;
    // A missing leading slash is supplied, so "app.js" finds "/app.js". A trailing slash or a ".."
    // is not tidied away: "/app.js/" and "/../app.js" match no entry and get the page.
    struct Case {
        const char* request;
        const char* served;
    } cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"app.js", "/app.js"},
        {"/app.js", "/app.js"},
        {"/about", "/about.html"},           // ".html" appended
        {"/docs", "/docs/index.html"},       // "/index.html" appended
        {"/shell/titlebar", "/index.html"},  // nothing matches: the page itself
        {"/App.js", "/index.html"},          // lookups are exact
        {"/app.js/", "/index.html"},
        {"/../app.js", "/index.html"},
    };
    for (const auto& c : cases) {
        const Asset* asset = f.table.resolve(c.request);
        // The assertion ends the test on a null result, before the next line would read through
        // it.
        ASSERT_NE(asset, nullptr) << c.request;
        EXPECT_EQ(asset->path, c.served) << c.request;
    }
}

TEST(AssetTable, VeryLongPathsFallBackToThePage) {
    Fixture f;
    const std::string long_path(100000, 'a');
    ASSERT_NE(f.table.resolve(long_path), nullptr);
    EXPECT_EQ(f.table.resolve(long_path)->path, "/index.html");
}

TEST(AssetTable, WithoutAnIndexUnknownPathsAreNotFound) {
    // With no "/index.html" in the table there is nothing to fall back on, so even "/" gives null,
    // while an exact match still works.
    auto bytes = brotli("x");
    std::vector<Asset> assets{{"/app.js", bytes}};
    AssetTable table(assets);
    EXPECT_EQ(table.resolve("/missing"), nullptr);
    EXPECT_EQ(table.resolve("/"), nullptr);
    ASSERT_NE(table.resolve("/app.js"), nullptr);
}

TEST(Decompress, RoundTripsAndRejectsDamage) {
    Fixture f;
    auto text = decompress(*f.table.find("/index.html"));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "<!doctype html><title>hub</title>");

    std::vector<std::uint8_t> damaged = f.index;
    // Half of a valid stream starts well but never reaches its end, so decompression must notice
    // the cut and not return a partial text. The error names the asset's path.
    damaged.resize(damaged.size() / 2);
    auto broken = decompress(Asset{"/broken.html", damaged});
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error(), "the embedded file /broken.html is damaged");
}

TEST(MimeType, FollowsTheExtension) {
    struct Case {
        const char* path;
        const char* mime;
    } cases[] = {
        {"/index.html", "text/html"},
        {"/app.js", "text/javascript"},
        {"/style.css", "text/css"},
        {"/logo.svg", "image/svg+xml"},
        {"/assets/lumo.png", "image/png"},
        {"/shell.d/noext", "application/octet-stream"},
        {"/x.HTML", "application/octet-stream"},
    };
    // The extension is matched with its case, so "/x.HTML" gets the generic type. The dot in
    // "/shell.d/noext" belongs to a directory and does not count.
    for (const auto& c : cases) {
        EXPECT_EQ(mime_type_for(c.path), c.mime) << c.path;
    }
}
