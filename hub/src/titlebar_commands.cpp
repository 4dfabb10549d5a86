#include <hub/titlebar_commands.h>

namespace fenra::hub {

Result titlebar_default(Call&) { return true; }

Result titlebar_max_hovered(Call&) { return false; }

Result titlebar_set_max_button(Call& call) {
    for (const char* key : {"x", "y", "width", "height"}) {
        if (auto value = call.args.number(key); !value) {
            return std::unexpected(value.error());
        }
    }
    return nullptr;
}

}  // namespace fenra::hub
