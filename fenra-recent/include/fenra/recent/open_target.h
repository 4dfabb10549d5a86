#pragma once

#include <fenra/recent/apps.h>

#include <expected>
#include <span>
#include <string>
#include <string_view>

// Opening a file a person names (chosen, dropped or typed), rather than a listed row.
namespace fenra::recent {

// The app among `apps` that opens the file at `path`, by the same file-type rule as the
// recent documents (matches_document): a folder only by an app that opens folders, any other
// file only by one that does not. Fails with the sentence to show when the path is empty,
// holds a NUL, is not UTF-8 or is not absolute, when nothing is there (following links),
// when it is neither a regular file nor a folder (a FIFO, a device, a socket), when its
// folder lies on a share that does not answer in time (kNotAnswering), or when no app opens
// it. Whether the app is installed is the caller's question.
std::expected<const AppFiles*, std::string> app_to_open(std::span<const AppFiles> apps,
                                                        std::string_view path);

}  // namespace fenra::recent
