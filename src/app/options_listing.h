// The options subcommand lists the application's own settings after PAPPL's
// (options_listing.cpp).
#pragma once

// PAPPL's own listing was found, which the application's follows; false
// with another PAPPL, whose listing then stays as it is.
bool HasOptionsListing();
