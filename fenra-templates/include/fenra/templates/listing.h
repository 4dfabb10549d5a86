#pragma once

#include <fenra/recent/apps.h>

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The templates a person keeps: the files of the suite's types in their Templates folder.
namespace fenra::templates {

// The answer when a template's id names none listed now.
inline constexpr std::string_view kNoSuchTemplate = "That template is no longer available.";
// The answer when the Templates folder lies on a share that did not answer in time.
inline constexpr std::string_view kTemplatesNotAnswering =
    "Your Templates folder is not answering.";

struct Template {
    std::string id;    // recent::recent_key(app, path): the same rule as the recent rows' ids
    std::string name;  // the file name, bytes that are not UTF-8 each replaced by U+FFFD
    std::string app;   // the slug of the app that opens it
    std::string path;  // the path's bytes as the folder holds them (not always UTF-8)

    friend bool operator==(const Template&, const Template&) = default;
};

// The templates in `folder`, sorted by name as the locale collates them (then by path).
// Listed: what the folder holds directly whose name is not hidden (no leading "."), whose
// type one of `apps` opens by the recent rows' rule (the extension in any case) and which is
// a regular file, a link to one counting as one. Folders, devices, FIFOs, sockets, dangling
// links and the types of apps whose documents are folders are left out. No folder, or one
// that is not there, lists nothing; one on a share that does not answer in time fails with
// kTemplatesNotAnswering. Reads only: nothing in the folder is touched.
std::expected<std::vector<Template>, std::string> list_templates(
    std::span<const recent::AppFiles> apps, const std::optional<std::string>& folder);

// The template with this id among `templates`, or null.
const Template* find_template(std::span<const Template> templates, std::string_view id);

}  // namespace fenra::templates
