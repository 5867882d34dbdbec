// The job options that make the raster's pages other than the PDF's.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pages/pdf_page_options.h"

namespace {

// Each case pairs the copies count and option string with the exact reason PageChangingOption
// returns. Options at their neutral values, such as page-set=all, number-up=1, scaling=100,
// mirror=false or collate=true with one copy, give no reason.
TEST(PageChangingOption, OptionsThatChangeThePages) {
  struct Case {
    const char* copies;
    const char* options;
    const char* reason;  // null: the pages pass through unchanged
  };
  // Collation counts only with more than one copy, so "2" with collate=false gives none. A bare
  // boolean option such as "landscape" is reported as =true, quotes around a value are dropped,
  // and the escape byte in the last case comes back as '?'.
  const Case kCases[] = {
      {"1", "", nullptr},
      {"1", "PdfPreprocess=1 Halftone=2 media=w288h432 job-uuid=urn:uuid:1 number-up=1 page-set=all", nullptr},
      {"1", "outputorder=normal scaling=100 print-scaling=auto orientation-requested=3 mirror=false", nullptr},
      {"1", "fitplot=false fit-to-page=no landscape=off page-left=0 collate=true", nullptr},
      {"1", "page-ranges=2", "the option page-ranges=2 selects pages"},
      {"1", "PdfPreprocess=1 page-ranges=1-3,5", "the option page-ranges=1-3,5 selects pages"},
      {"1", "page-set=odd", "the option page-set=odd selects pages"},
      {"1", "outputorder=reverse", "the option outputorder=reverse changes the order of the pages"},
      {"1", "OutputOrder=Reverse", "the option OutputOrder=Reverse changes the order of the pages"},
      {"1", "number-up=2", "the option number-up=2 puts several pages on one"},
      {"1", "fit-to-page", "the option fit-to-page=true scales the pages"},
      {"1", "fitplot=true", "the option fitplot=true scales the pages"},
      {"1", "print-scaling=fill", "the option print-scaling=fill scales the pages"},
      {"1", "scaling=50", "the option scaling=50 scales the pages"},
      {"1", "page-top=36", "the option page-top=36 scales the pages into margins"},
      {"1", "landscape", "the option landscape=true turns the pages"},
      {"1", "orientation-requested=4", "the option orientation-requested=4 turns the pages"},
      {"1", "mirror", "the option mirror=true mirrors the pages"},
      {"1", "page-border=single", "the option page-border=single draws on the pages"},
      {"1", "page-label='Secret'", "the option page-label=Secret draws on the pages"},
      {"2", "collate=true", "collated copies repeat the pages"},
      {"2", "multiple-document-handling=separate-documents-collated-copies", "collated copies repeat the pages"},
      {"2", "collate=false", nullptr},
      // What reaches the spooler's log is printable and short.
      {"1", "page-ranges='1\x1b[2J'", "the option page-ranges=1?[2J selects pages"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.options);
    const std::optional<std::string> reason = PageChangingOption(c.copies, c.options);
    if (!c.reason) {
      // gtest builds the streamed message only when the expectation fails, which happens only when
      // reason holds a value, so *reason is read only then.
      EXPECT_FALSE(reason.has_value()) << *reason;
    } else {
      ASSERT_TRUE(reason.has_value());
      EXPECT_EQ(*reason, c.reason);
    }
  }
  // A job with neither a copies count nor options counts as changing nothing.
  EXPECT_FALSE(PageChangingOption(nullptr, nullptr).has_value());
  // An option of 512 characters must still give a reason, cut to fewer than 120 characters for the
  // log.
  const std::string longValue = "page-ranges=" + std::string(500, '1');
  const std::optional<std::string> reason = PageChangingOption("1", longValue.c_str());
  ASSERT_TRUE(reason.has_value());
  EXPECT_LT(reason->size(), 120u);
}

}  // namespace
