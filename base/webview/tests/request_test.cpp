/*
 * Tests decoding the JSON text a page sends into a command name and arguments, and the exact error
 * sentence for each kind of refusal. Two helpers build requests right at the size and nesting
 * limits, so the accepting test uses the last allowed value and the refusing test the first one
 * beyond it.
 */
#include <base/webview/request.h>
#include <gtest/gtest.h>

#include <string>

using fenra::webview::decode_request;
using fenra::webview::kMaxRequestBytes;

namespace {

// {"cmd":"x","args":[[…]]} nested `depth` levels in all, counting the outer object.
std::string nested_request(std::size_t depth) {
    // The outer object is one level, so depth 128 writes 127 brackets. `depth` must be at least 1,
    // or the unsigned subtraction wraps around.
    return R"({"cmd":"x","args":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') +
           "}";
}

// A request of exactly `size` bytes: a string argument padded to fit.
std::string request_of_size(std::size_t size) {
    const std::string head = R"({"cmd":"x","args":{"value":")";
    const std::string tail = "\"}}";
    // The head is 28 bytes and the tail 3, so the padding is `size` - 31 letters; a smaller `size`
    // would wrap around.
    return head + std::string(size - head.size() - tail.size(), 'a') + tail;
}

}  // namespace

TEST(DecodeRequest, ReadsTheNameAndArguments) {
    struct Case {
        std::string text;
        std::string name;
        std::string args;  // as written out
    };
    // Absent arguments become an empty object, but an explicit null stays null. Key order and
    // unknown keys do not matter, and an escaped NUL stays inside the name, which is why that
    // expected string gives its length.
    const Case cases[] = {
        {R"({"cmd":"launch_app","args":{"slug":"lumo"}})", "launch_app", R"({"slug":"lumo"})"},
        {R"({"cmd":"installed_apps"})", "installed_apps", "{}"},
        {R"({"args":[1,2],"cmd":"window.close"})", "window.close", "[1,2]"},
        {R"( {"cmd":"","args":null} )", "", "null"},
        {R"({"cmd":"a\u0000b","args":"x"})", std::string("a\0b", 3), R"("x")"},
        {R"({"cmd":"x","extra":true})", "x", "{}"},
        {nested_request(128), "x", std::string(127, '[') + std::string(127, ']')},
        {request_of_size(kMaxRequestBytes), "x", ""},
    };
    for (const Case& c : cases) {
        auto request = decode_request(c.text);
        ASSERT_TRUE(request.has_value()) << c.text.substr(0, 80) << ": " << request.error();
        EXPECT_EQ(request->name, c.name);
        // An empty `args` marks the size case, whose long arguments are not compared.
        if (!c.args.empty()) {
            EXPECT_EQ(request->args.dump(), c.args) << c.text.substr(0, 80);
        }
    }
}

TEST(DecodeRequest, RefusesWithTheSentenceThePageGets) {
    struct Case {
        std::string text;
        const char* error;
    };
    // Each text has one expected sentence, even when several could fit: the 100,000 brackets also
    // lack a command name but are refused for their depth. Trailing data, even a single NUL, and
    // invalid UTF-8 count as not being JSON.
    const Case cases[] = {
        {request_of_size(kMaxRequestBytes + 1), "the request is larger than 1 MiB"},
        {nested_request(129), "the request is nested more than 128 levels deep"},
        {std::string(100'000, '[') + std::string(100'000, ']'),
         "the request is nested more than 128 levels deep"},
        {"", "the request is not a JSON text"},
        {"{", "the request is not a JSON text"},
        {R"({"cmd":"x"} {})", "the request is not a JSON text"},
        {std::string(R"({"cmd":"x"})") + '\0', "the request is not a JSON text"},
        {"{\"cmd\":\"\xff\"}", "the request is not a JSON text"},
        {"[]", "the request has no command name"},
        {R"("launch_app")", "the request has no command name"},
        {R"({"args":{}})", "the request has no command name"},
        {R"({"cmd":7})", "the request has no command name"},
        {R"({"cmd":null,"args":{}})", "the request has no command name"},
    };
    for (const Case& c : cases) {
        auto request = decode_request(c.text);
        // Only the first 80 characters go into a failure message, since some of these texts are
        // very long.
        ASSERT_FALSE(request.has_value()) << c.text.substr(0, 80);
        EXPECT_EQ(request.error(), c.error) << c.text.substr(0, 80);
    }
}
