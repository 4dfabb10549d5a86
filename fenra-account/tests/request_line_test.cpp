/*
 * Pins down two readings of an HTTP request line with tables of lines and expected results.
 * parse_request_line is lenient: it takes the second piece of the line as the target, whatever the
 * method, path or version, and picks code, state and error out of the query. redirect_callback is
 * strict and gives nullopt unless the line is a complete GET for /callback. The last test fixes
 * the JSON form of the result.
 */
#include <fenra/account/listener.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace fenra::account {
namespace {

using std::nullopt;

struct LineCase {
    std::string line;
    // Members run code, state, error. nullopt means the name was absent or had no "=", while an
    // empty string means it was given an empty value: "?code=" yields "" but "?error&code" yields
    // nothing.
    Callback expected;
};

TEST(ParseRequestLine, FindsCodeStateAndError) {
    // The query is split before it is decoded, so "a%3Db%26c" stays one value and becomes "a=b&c".
    // A percent sign without two hex digits after it is kept: in "%%41" the first stays and "%41"
    // turns into "A", giving "%A". The truncated sequence "%E2%82" becomes a single U+FFFD, not
    // one per byte. The "%00" case builds its string with an explicit length because a plain
    // literal would end at the NUL.
    const LineCase cases[] = {
        {"GET /callback?code=abc&state=xyz HTTP/1.1\r\n", {"abc", "xyz", nullopt}},
        {"GET /?error=access_denied&state=s1 HTTP/1.1\r\n", {nullopt, "s1", "access_denied"}},
        {"GET /favicon.ico HTTP/1.1\r\n", {}},
        {"GET /callback HTTP/1.1\r\n", {}},
        {"GET /?state=only HTTP/1.1\r\n", {nullopt, "only", nullopt}},
        // Any path and any method.
        {"POST /elsewhere/deep?code=c HTTP/1.1\r\n", {"c", nullopt, nullopt}},
        {"BREW /?code=c", {"c", nullopt, nullopt}},
        // The target is the second piece, whatever white space separates the pieces.
        {"GET\t\t/?code=tab HTTP/1.1", {"tab", nullopt, nullopt}},
        {"  GET   /?code=spaces   HTTP/1.1  ", {"spaces", nullopt, nullopt}},
        {"GET\xC2\xA0/?code=nbsp", {"nbsp", nullopt, nullopt}},
        {"GET\xE3\x80\x80/?code=ideographic", {"ideographic", nullopt, nullopt}},
        {"/?code=first-piece-is-the-method", {}},
        {"", {}},
        {"\r\n", {}},
        // Only the first "?" starts the query.
        {"GET /a?b?code=x HTTP/1.1", {}},
        {"GET /a?code=x?y HTTP/1.1", {"x?y", nullopt, nullopt}},
        // Decoding.
        {"GET /?error=a%20b+c", {nullopt, nullopt, "a b c"}},
        {"GET /?error=%zz", {nullopt, nullopt, "%zz"}},
        {"GET /?error=%4", {nullopt, nullopt, "%4"}},
        {"GET /?error=%", {nullopt, nullopt, "%"}},
        {"GET /?error=%%41", {nullopt, nullopt, "%A"}},
        {"GET /?error=%C3%A9", {nullopt, nullopt, "\xC3\xA9"}},
        {"GET /?error=%c3%a9", {nullopt, nullopt, "\xC3\xA9"}},
        {"GET /?error=%FF", {nullopt, nullopt, "\xEF\xBF\xBD"}},
        {"GET /?error=%E2%82", {nullopt, nullopt, "\xEF\xBF\xBD"}},
        {"GET /?error=a%00b", {nullopt, nullopt, std::string("a\0b", 3)}},
        {"GET /?code=a%3Db%26c", {"a=b&c", nullopt, nullopt}},
        // Names: exact, undecoded, last one wins, pieces without "=" ignored.
        {"GET /?error=one&error=two", {nullopt, nullopt, "two"}},
        {"GET /?ERROR=x&Code=y", {}},
        {"GET /?c%6Fde=x", {}},
        {"GET /?error&code", {}},
        {"GET /?error=", {nullopt, nullopt, ""}},
        {"GET /?code=", {"", nullopt, nullopt}},
        {"GET /?code==x", {"=x", nullopt, nullopt}},
        {"GET /?&&code=x&&", {"x", nullopt, nullopt}},
        {"GET /?=x&code=y", {"y", nullopt, nullopt}},
        // Raw bytes that are not UTF-8 are never white space and become U+FFFD in values.
        {"GET\xFF/?code=x", {}},
        {"GET /?code=\xFFok", {"\xEF\xBF\xBDok", nullopt, nullopt}},
    };
    for (const LineCase& c : cases) {
        EXPECT_EQ(parse_request_line(c.line), c.expected) << c.line;
    }
}

TEST(RedirectCallback, OnlyAWellFormedRequestForTheRedirectPathCounts) {
    // nullopt and an empty Callback are different results. "GET /callback HTTP/1.1" with its line
    // end is a proper request that carries no values, so it gives Callback{}; a wrong path,
    // method, version or spacing gives nullopt. A bare line feed ends the line as well as CR LF
    // does, but a line with no line end is refused.
    const std::pair<std::string, std::optional<Callback>> cases[] = {
        {"GET /callback?code=abc&state=xyz HTTP/1.1\r\n", Callback{"abc", "xyz", nullopt}},
        {"GET /callback?error=a%20b HTTP/1.0\n", Callback{nullopt, nullopt, "a b"}},
        {"GET /callback HTTP/1.1\r\n", Callback{}},
        {"GET /callback? HTTP/1.1\r\n", Callback{}},
        // Not a request for the redirect's path.
        {"GET /?code=c HTTP/1.1\r\n", nullopt},
        {"GET /callbacks?code=c HTTP/1.1\r\n", nullopt},
        {"GET /callback/x?code=c HTTP/1.1\r\n", nullopt},
        {"GET http://127.0.0.1/callback?code=c HTTP/1.1\r\n", nullopt},
        // Not the method, version or shape a browser sends.
        {"POST /callback?code=c HTTP/1.1\r\n", nullopt},
        {"get /callback?code=c HTTP/1.1\r\n", nullopt},
        {"GET /callback?code=c HTTP/1.2\r\n", nullopt},
        {"GET /callback?code=c\r\n", nullopt},
        {"GET /callback?code=c HTTP/1.1", nullopt},
        {"GET /callback?code=c HTTP/1.1 \r\n", nullopt},
        {"GET\t/callback?code=c HTTP/1.1\r\n", nullopt},
        {" GET /callback?code=c HTTP/1.1\r\n", nullopt},
        {"GET /callback?error=two words HTTP/1.1\r\n", nullopt},
        {"GET /callback?code=\xC3\xA9 HTTP/1.1\r\n", nullopt},
        {"GET /callback?code=\x7f HTTP/1.1\r\n", nullopt},
        {"", nullopt},
        {"\r\n", nullopt},
    };
    for (const auto& [line, expected] : cases) {
        // The line is printed on failure because nothing else tells the cases apart.
        EXPECT_EQ(redirect_callback(line), expected) << line;
    }
}

TEST(ParseRequestLine, SentToThePageWithAllThreeMembersInOrder) {
    // Comparing the dumped text, not parsed JSON, makes member order count: an object that sorted
    // its keys would put error before state. Absent values must appear as null instead of being
    // left out.
    EXPECT_EQ(to_json(Callback{"c", nullopt, nullopt}).dump(),
              R"({"code":"c","state":null,"error":null})");
    EXPECT_EQ(to_json(Callback{nullopt, "s", "e"}).dump(),
              R"({"code":null,"state":"s","error":"e"})");
}

}  // namespace
}  // namespace fenra::account
