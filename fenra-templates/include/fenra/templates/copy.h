#pragma once

#include <expected>
#include <string>
#include <string_view>

// Making a new document from a template.
namespace fenra::templates {

// The answer when the Documents folder lies on a share that did not answer in time.
inline constexpr std::string_view kDocumentsNotAnswering =
    "Your Documents folder is not answering.";

// The most names tried for one copy: "Invoice.fnka", "Invoice (2).fnka", … "Invoice (999).fnka".
inline constexpr int kMostNames = 999;

// The file name of the `number`th try for a copy named `name`: the name itself first, then
// " (2)", " (3)", … put before its extension ("Invoice (2).fnka"; a name without one, or
// with only a leading ".", takes it at the end).
std::string numbered_name(std::string_view name, int number);

// Copies the file at `template_path` (a link is followed: its target's bytes are copied) into
// `documents` under `name` or the first numbered_name that no file there has yet, making
// the folder and its parents when they are missing. The new file is created exclusively, so
// a copy made at the same moment never takes or overwrites the same name, and it is made
// with the default permissions, writable whatever the template's. The template is only read.
// Answers the new file's path, or the one sentence to show.
std::expected<std::string, std::string> copy_template(std::string_view template_path,
                                                      std::string_view name,
                                                      std::string_view documents);

}  // namespace fenra::templates
