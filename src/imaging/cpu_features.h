// Vector instructions beyond the x86-64 baseline that the pixel kernels may
// use, checked once at run time. Every kernel that uses them has a form one
// pixel at a time that gives the same bytes; tests turn the vector forms off
// to hold the two forms to each other on one machine.
#pragma once

namespace kyv_imaging {

// Byte shuffles (SSSE3) are there and not turned off.
bool HasByteShuffles();

// Turns the kernels that need more than the baseline off (false) or back on.
// For tests; the setting is the process's.
void AllowVectorKernels(bool allowed);

}  // namespace kyv_imaging
