// The job's PDF as the source of page pixels for "Render From PDF". One per
// job: the page loop opens it when the first page arrives and asks it for
// each page's pixels at the raster page's size.
#pragma once

#include <cups/raster.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "common/malloc_bytes.h"

struct PdfRender {
  MallocBytes pixels;    // blue-green-red rows as asked for; null when refused
  std::string refusal;   // why there are no pixels
};

class PdfSource {
 public:
  // canceled is the job's cancellation: a tool still running when it turns
  // true is killed at once.
  explicit PdfSource(std::function<bool()> canceled);
  ~PdfSource();
  PdfSource(const PdfSource&) = delete;
  PdfSource& operator=(const PdfSource&) = delete;

  // Decides once, for the whole job, whether pages can come from the PDF:
  // the job's options (argv[4] copies, argv[5] options) must leave the pages
  // as they are, and pdfName must be a regular file of this user's alone
  // with one link. That file stays open from here on and its name is
  // deleted (and pdfName cleared): the copy ends with this process. When the
  // file under the name is not this user's, pdfName is cleared so that the
  // end of the job leaves it alone. A path that is off says why in one
  // WARNING.
  void Open(char* pdfName, const char* copies, const char* options);

  bool active() const { return fd_ >= 0; }

  // Page `page` of the PDF rendered without anti-aliasing at exactly the
  // raster page's size (header's cupsWidth x cupsHeight), in rows `stride`
  // bytes apart. Only a PDF page that shows at the raster page's size (its
  // crop box, turned by its own rotation) is rendered; the first page
  // refused turns the path off for the rest of the job with one WARNING
  // naming the reason.
  PdfRender RenderPage(unsigned page, const cups_page_header2_t& header, size_t stride);

 private:
  void TurnOff(const std::string& reason);

  std::string Info(const std::vector<std::string>& args);

  std::function<bool()> canceled_;
  int fd_ = -1;
  unsigned pages_ = 0;
};
