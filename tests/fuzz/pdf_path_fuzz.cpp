// The PDF path on real PDFs: the fuzzer describes a small document (page
// sizes and one black box per page), the raster page it is compared with
// (page number, size in pixels, resolution) and the job's options; our PDF
// writer makes the document and PdfSource decides and renders with the real
// tools. Pages are small and few, so each input costs a few tool runs: fuzz
// with a low iteration count.
//
// Input: a page count byte, five bytes per page (width, height, box), four
// bytes for the raster page (page, dpi, width and height offsets), the
// copies byte, then the options text.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "pages/pdf_page_options.h"
#include "pages/pdf_source.h"
#include "fuzz_support.h"
#include "log/joblog.h"
#include "pdf_writer.h"

namespace {

using kyv::integration::PdfPage;

const unsigned kDpis[] = {36, 72, 96, 150};

// A directory of this process alone for the job's PDF, removed at exit.
class PrivateDir {
 public:
  PrivateDir() {
    char path[] = "/tmp/kyv_pdffuzz_XXXXXX";
    if (!mkdtemp(path)) std::abort();
    path_ = path;
  }
  ~PrivateDir() {
    unlink((path_ + "/job.pdf").c_str());
    rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const std::string& Dir() {
  static const PrivateDir dir;
  return dir.path();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  corvus::joblog::IJobLogManager::getInstance()->setLoggerOutFile(0, false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t count = 1 + data[0] % 3;
  if (size < 1 + 5 * count + 5) return 0;
  const uint8_t* p = data + 1;
  std::vector<PdfPage> pages;
  for (size_t i = 0; i < count; ++i, p += 5) {
    PdfPage page;
    page.width = 18 + p[0] % 200;  // up to about 3 in
    page.height = 18 + p[1] % 200;
    const double x = p[2] % static_cast<int>(page.width), y = p[3] % static_cast<int>(page.height);
    page.rects.push_back({x, y, 1.0 + p[4] % 64, 1.0 + (p[4] >> 2) % 64, 0});
    pages.push_back(page);
  }
  const unsigned pageNo = 1 + p[0] % 4;
  const unsigned dpi = kDpis[p[1] % 4];
  const int dw = static_cast<int8_t>(p[2]) % 8, dh = static_cast<int8_t>(p[3]) % 8;
  const std::string copies = std::to_string(1 + p[4] % 3);
  p += 5;
  std::string options(reinterpret_cast<const char*>(p), size - static_cast<size_t>(p - data));
  options.resize(std::char_traits<char>::length(options.c_str()));

  const std::string name = Dir() + "/job.pdf";
  unlink(name.c_str());
  const std::string pdf = kyv::integration::MakePdf(pages);
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0 || write(fd, pdf.data(), pdf.size()) != static_cast<ssize_t>(pdf.size())) std::abort();
  close(fd);

  // The raster page: the PDF page's size at dpi, moved by a few pixels.
  const PdfPage& like = pages[(pageNo - 1) % count];
  const long w = std::lround(like.width * dpi / 72.0) + dw, h = std::lround(like.height * dpi / 72.0) + dh;
  if (w <= 0 || h <= 0) return 0;
  cups_page_header2_t header{};
  header.cupsWidth = static_cast<unsigned>(w);
  header.cupsHeight = static_cast<unsigned>(h);
  header.HWResolution[0] = header.HWResolution[1] = dpi;
  const size_t stride = (static_cast<size_t>(w) * 3 + 3) / 4 * 4;

  std::optional<kyv::fuzz::Redirect> quiet;
  if (!kyv::fuzz::Verbose()) quiet.emplace(2, kyv::fuzz::DevNull());
  char pdfName[256];
  std::snprintf(pdfName, sizeof pdfName, "%s", name.c_str());
  PdfSource source([] { return false; });
  source.Open(pdfName, copies.c_str(), options.c_str());
  const bool changing = PageChangingOption(copies.c_str(), options.c_str()).has_value();
  // A document of ours that the options leave alone is always taken.
  if (source.active() == changing) std::abort();
  if (!source.active()) return 0;

  const PdfRender r = source.RenderPage(pageNo, header, stride);
  const bool fits = pageNo <= count &&
                    std::fabs(pages[pageNo - 1].width * dpi / 72.0 - w) <= dpi / 72.0 + 1.0 &&
                    std::fabs(pages[pageNo - 1].height * dpi / 72.0 - h) <= dpi / 72.0 + 1.0;
  // Rendered exactly when the PDF page is the raster page; then every pixel
  // is pure black or white (no shading) and the padding stays zero.
  if (static_cast<bool>(r.pixels) != fits) std::abort();
  if (!r.pixels) {
    if (r.refusal.empty() || source.active()) std::abort();
    return 0;
  }
  for (long y = 0; y < h; ++y) {
    const uint8_t* row = r.pixels.get() + static_cast<size_t>(y) * stride;
    for (long x = 0; x < w * 3; ++x)
      if (row[x] != 0 && row[x] != 255) std::abort();
    for (size_t b = static_cast<size_t>(w) * 3; b < stride; ++b)
      if (row[b] != 0) std::abort();
  }
  return 0;
}
