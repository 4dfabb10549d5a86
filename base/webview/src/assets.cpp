/*
 * Finds embedded files by request path, unpacks their Brotli data and picks a MIME type from the
 * file name. A request path goes to resolve, which builds candidate keys and looks each one up
 * with find, a binary search over the table. The asset it returns points into that table and can
 * be handed to decompress. A failed lookup is a null pointer, while failed unpacking is an error
 * text.
 */
#include <base/webview/assets.h>
#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace fenra::webview {

// The search needs assets_ sorted by path in ascending order; an entry out of place can be missed
// although it is present. lower_bound stops at the first path not less than the wanted one, so the
// equality check tells a hit from a mere neighbour.
const Asset* AssetTable::find(std::string_view path) const {
    auto it = std::ranges::lower_bound(assets_, path, std::ranges::less{}, &Asset::path);
    if (it == assets_.end() || it->path != path) {
        return nullptr;
    }
    return &*it;
}

const Asset* AssetTable::resolve(std::string_view request_path) const {
    if (request_path.starts_with('/')) {
        request_path.remove_prefix(1);
    }
    if (request_path.empty()) {
        request_path = "index.html";
    }
    // Longest candidate: "/" + path + "/index.html". Paths are short; a path too long for
    // the buffer cannot be in the table anyway.
    std::array<char, 512> buffer{};
    auto try_key = [&](std::string_view suffix) -> const Asset* {
        const std::size_t length = 1 + request_path.size() + suffix.size();
        if (length > buffer.size()) {
            return nullptr;
        }
        buffer[0] = '/';
        std::ranges::copy(request_path, buffer.begin() + 1);
        std::ranges::copy(suffix, buffer.begin() + 1 + request_path.size());
        return find(std::string_view(buffer.data(), length));
    };
    // For "/settings" the keys are "/settings", "/settings.html" and "/settings/index.html", in
    // that order, so an exact file wins over a page.
    for (std::string_view suffix : {"", ".html", "/index.html"}) {
        if (const Asset* asset = try_key(suffix)) {
            return asset;
        }
    }
    // An unknown path gets the root page; null comes back only when the table lacks that too.
    return find("/index.html");
}

std::expected<std::string, std::string> decompress(const Asset& asset) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) {
        return std::unexpected("out of memory while decompressing " + std::string(asset.path));
    }
    std::string out;
    const std::uint8_t* next_in = asset.compressed.data();
    std::size_t available_in = asset.compressed.size();
    std::array<std::uint8_t, 16384> chunk{};
    for (;;) {
        std::uint8_t* next_out = chunk.data();
        std::size_t available_out = chunk.size();
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // Appended before the result is looked at, because the pass that reports success can also
        // have produced output.
        out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            return out;
        }
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
            continue;
        }
        // The whole input was offered at once, so a decoder that still asks for more has truncated
        // data, which counts as damage just like corrupt data.
        return std::unexpected("the embedded file " + std::string(asset.path) + " is damaged");
    }
}

std::string_view mime_type_for(std::string_view path) {
    struct Type {
        std::string_view extension;
        std::string_view mime;
    };
    static constexpr std::array<Type, 8> kTypes{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".json", "application/json"},
        {".woff2", "font/woff2"},
    }};
    // Only the last segment counts: "/v1.2/readme" has no extension, and "app.min.js" gives ".js".
    // The comparison is case-sensitive.
    const auto slash = path.rfind('/');
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        const auto extension = name.substr(dot);
        for (const auto& type : kTypes) {
            if (type.extension == extension) {
                return type.mime;
            }
        }
    }
    return "application/octet-stream";
}

}  // namespace fenra::webview
