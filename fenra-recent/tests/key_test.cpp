#include <fenra/recent/key.h>
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

namespace fenra::recent {
namespace {

// Ids computed by an independent SipHash-1-3 implementation.
TEST(RecentKey, MatchesTheReferenceIds) {
    std::ifstream file(FENRA_TESTDATA_DIR "/recent-key-vectors.json");
    ASSERT_TRUE(file) << "missing reference vectors";
    const auto vectors = nlohmann::json::parse(file);
    ASSERT_FALSE(vectors.empty());
    for (const auto& vector : vectors) {
        const auto slug = vector.at("slug").get<std::string>();
        const auto path = vector.at("path").get<std::string>();
        EXPECT_EQ(recent_key(slug, path), vector.at("id").get<std::string>())
            << slug << " " << path;
    }
}

TEST(RecentKey, IsTheLetterRAndSixteenLowerHexDigits) {
    const std::regex shape("r[0-9a-f]{16}");
    for (const auto& [slug, path] : {std::pair{"lumo", "/a/b.fnlu"}, {"", ""}, {"gavro", "x"}}) {
        EXPECT_TRUE(std::regex_match(recent_key(slug, path), shape)) << recent_key(slug, path);
    }
}

TEST(RecentKey, SpellingsOfOnePathShareAnId) {
    const std::string id = recent_key("lumo", "/a/b/c.fnlu");
    // Separators add nothing, not even a leading one: the relative spelling shares the id.
    for (const char* same : {"/a//b/c.fnlu", "/a/./b/c.fnlu", "/a/b/c.fnlu/", "/a/b/./c.fnlu/.",
                             "//a/b///c.fnlu", "a/b/c.fnlu"}) {
        EXPECT_EQ(recent_key("lumo", same), id) << same;
    }
    // What the system might resolve differently keeps an id of its own.
    for (const char* other :
         {"/a/b/../b/c.fnlu", "./a/b/c.fnlu", "/a/bc.fnlu", "/ab/c.fnlu", "/a/b/c.FNLU"}) {
        EXPECT_NE(recent_key("lumo", other), id) << other;
    }
    EXPECT_NE(recent_key("kaddo", "/a/b/c.fnlu"), id);
    // The slug ends with a 0xFF byte, so slug and path cannot trade characters.
    EXPECT_NE(recent_key("lum", "o/a"), recent_key("lumo", "/a"));
}

}  // namespace
}  // namespace fenra::recent
