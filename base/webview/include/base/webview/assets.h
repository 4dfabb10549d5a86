#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace fenra::webview {

// One embedded file: its absolute path ("/shell/theme.css") and its Brotli-compressed bytes.
struct Asset {
    std::string_view path;
    std::span<const std::uint8_t> compressed;
};

// The immutable table of embedded files, sorted by path (the generator in tools/ emits it
// that way). Lookups never allocate.
class AssetTable {
  public:
    constexpr AssetTable() = default;
    explicit constexpr AssetTable(std::span<const Asset> sorted) : assets_(sorted) {}

    const Asset* find(std::string_view path) const;

    // Maps a request path (with or without its leading "/") to an entry: the path itself,
    // then with ".html", then with "/index.html", then "/index.html"; null only when
    // even that is missing.
    const Asset* resolve(std::string_view request_path) const;

    std::span<const Asset> entries() const { return assets_; }

  private:
    std::span<const Asset> assets_;
};

// Decompresses one entry; fails only when the embedded bytes are damaged.
std::expected<std::string, std::string> decompress(const Asset& asset);

// MIME type by extension, "application/octet-stream" for anything unknown.
std::string_view mime_type_for(std::string_view path);

}  // namespace fenra::webview
