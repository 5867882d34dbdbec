// Code 128 symbols (code set B: printable ASCII) as bar and space widths.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kyv {
namespace labelset {

// Widths in modules, bar first, alternating bar and space, from the start
// character through the check character to the stop pattern; without the
// quiet zones. Nothing for text outside ASCII 32-126 or an empty text.
std::optional<std::vector<int>> Code128Widths(const std::string& text);

}  // namespace labelset
}  // namespace kyv
