#include <base/siphash/siphash.h>
#include <fenra/recent/key.h>

#include <bit>
#include <cstdio>

namespace fenra::recent {

std::string recent_key(std::string_view slug, std::string_view path) {
    siphash::Hasher13 hasher;
    hasher.write(slug);
    hasher.write_u8(0xff);

    std::uint64_t counter = 0;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view chunk = path.substr(start, end - start);
        // "." after a separator names the same folder and adds nothing; a leading "." of a
        // relative path is kept, so "./x" and "x" stay apart.
        const bool same_folder = chunk == "." && start > 0;
        if (!chunk.empty() && !same_folder) {
            counter = std::rotr(counter + chunk.size(), 2);
            hasher.write(chunk);
        }
        start = end + 1;
    }
    hasher.write_u64_le(counter);

    char id[18];
    std::snprintf(id, sizeof id, "r%016llx", static_cast<unsigned long long>(hasher.finish()));
    return id;
}

}  // namespace fenra::recent
