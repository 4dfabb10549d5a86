/*
 * Answers the engine's requests for the asset scheme from the assets in the application's context.
 * Registration hands the engine `serve` with the application as its data; `serve` then resolves
 * the path, decompresses the asset and finishes the request with a response or an error, once on
 * each way out. The application goes along as a bare pointer with no destroy notify, so it must
 * outlive the engine's use of the scheme.
 */
#include <base/glib/callback_data.h>
#include <libsoup/soup.h>

#include <memory>
#include <utility>

#include "internal.h"

namespace fenra::webview {

namespace {

void fail(WebKitURISchemeRequest* request, std::string_view text) {
    // A string view need not end in a null byte, so its length goes along as the precision.
    g_autoptr(GError) error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%.*s",
                                          static_cast<int>(text.size()), text.data());
    webkit_uri_scheme_request_finish_error(request, error);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto& context = static_cast<Application*>(data)->context();
    const char* path = webkit_uri_scheme_request_get_path(request);
    const Asset* asset = context.assets.resolve(path != nullptr ? path : "");
    if (asset == nullptr) {
        fail(request, "not found");
        return;
    }
    auto body = decompress(*asset);
    if (!body) {
        fail(request, body.error());
        return;
    }

    const std::string_view mime = mime_type_for(asset->path);
    // Read before the body is moved from below.
    const auto size = static_cast<gint64>(body->size());
    // The bytes own the decompressed text and free it when the engine is done with it.
    auto text = std::make_unique<std::string>(std::move(*body));
    // Pointer and length are read ahead of the call because the order in which arguments are
    // evaluated is unspecified: moving `text` could come first and leave it null. The string
    // itself stays where it is on the heap when its owner moves.
    const char* text_data = text->data();
    const std::size_t text_size = text->size();
    g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
        text_data, text_size, glib::free_data<std::string>, glib::hand_over(std::move(text)));
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);

    g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, size);
    const std::string content_type(mime);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    g_autoptr(SoupMessageHeaders) headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    // A script or style that a page loads falls under that page's policy, so the header goes out
    // with HTML alone.
    if (mime == "text/html") {
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    context.content_security_policy.c_str());
    }
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    // The response takes the headers over.
    webkit_uri_scheme_response_set_http_headers(response, std::exchange(headers, nullptr));
    webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

void register_asset_scheme(Application& app, WebKitWebContext* context) {
    const std::string scheme(kAssetScheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, &app, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure, so that the page has a secure context (crypto.subtle, clipboard); CORS-enabled,
    // so that its module scripts load from the same scheme.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace fenra::webview
