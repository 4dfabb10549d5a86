#pragma once

#include <functional>

namespace base::testing {

// Waits for something another process brings about; true once `condition` holds. The
// deadline (20 s) only keeps a broken program from hanging the test.
bool eventually(const std::function<bool()>& condition);

}  // namespace base::testing
