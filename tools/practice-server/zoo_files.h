// The zoo's bundles (zoo/dist), built into the stand-in so that it serves them with no folder of its own.
#pragma once

#include <string_view>

namespace zoo {

struct File {
    std::string_view name; // as under /zoo/
    std::string_view bytes;
};
extern const File kFiles[];
extern const int kFileCount;

} // namespace zoo
