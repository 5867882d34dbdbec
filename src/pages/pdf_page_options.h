// The job options that keep the PDF's pages from being the raster's pages.
#pragma once

#include <optional>
#include <string>

// Why the job's options may make raster page N something other than PDF
// page N as it is (another page, several pages on one, scaled, turned,
// mirrored, repeated); nullopt when every page passes through unchanged.
// The PDF stage and the filter ask the same question of the same options.
std::optional<std::string> PageChangingOption(const char* copies, const char* options);
