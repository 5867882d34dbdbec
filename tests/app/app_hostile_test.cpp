// Hostile and unlucky jobs sent to the printer application: each ends with
// the right state and reason, the server lives on and prints the next job,
// and no job makes it use 300 MiB.
#include <cups/raster.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>
#include <string>
#include <vector>

#include "app_harness.h"
#include "one_printer_test.h"
#include "label_files.h"
#include "pdf_writer.h"
#include "picture_files.h"
#include "zpl_reader.h"

namespace kyv {
namespace apptest {
namespace {

constexpr int kTimeoutMs = 60000;
constexpr long kMaxJobMemoryKiB = 300 * 1024;

class AppHostile : public OnePrinterTest {
 protected:
  // How a job must end.
  struct Outcome {
    ipp_jstate_t state;
    const char* reason;   // a job-state-reasons keyword; null for none required
    const char* message;  // a part of job-state-message; null for none required
  };

  void Expect(int id, const Outcome& want) {
    ASSERT_GT(id, 0) << app_.lastRefusal();
    const PrinterApp::JobInfo job = app_.WaitForJobEnd("labels", id, kTimeoutMs);
    std::string reasons;
    for (const std::string& r : job.reasons) reasons += r + " ";
    EXPECT_EQ(job.state, want.state) << reasons << "/ " << job.message;
    if (want.reason) {
      EXPECT_TRUE(job.HasReason(want.reason)) << reasons << "/ " << job.message;
    }
    if (want.message) {
      EXPECT_NE(job.message.find(want.message), std::string::npos) << job.message;
    }
    ASSERT_TRUE(app_.Running()) << "the server died";
  }

  // The server's peak memory, recorded with the test's result.
  void ExpectMemoryBound() {
    const long peak = app_.PeakMemoryKiB();
    RecordProperty("server_peak_kib", static_cast<int>(peak));
    EXPECT_LT(peak, kMaxJobMemoryKiB);
  }

  // A Print-Job of which the client has sent the request and the first
  // `bytes` of `document`, and then nothing more; its connection, which
  // the caller closes.
  http_t* StartPrintJob(const char* format, const std::string& document, size_t bytes) {
    return app_.StartRequest("labels", IPP_OP_PRINT_JOB, 0, format, document, bytes);
  }

  // Waits until the server has made job `id`.
  void WaitForJob(int id) {
    PrinterApp::JobInfo job;
    for (long long until = integration::NowMs() + 5000; !app_.GetJob("labels", id, &job) && integration::NowMs() < until;)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  // The server still prints: a plain label completes.
  void ExpectNextJobPrints() {
    const int id = app_.Submit("labels", Write("next.png", PngOf(Picture{406, 203, 40, 30, 300, 120})),
                               {"media=oe_2x1-label_2x1in"});
    Expect(id, {IPP_JSTATE_COMPLETED, nullptr, nullptr});
  }

  // The labels of the nth connection that brought any bytes.
  zplreader::ReadResult Labels(size_t nth) {
    const long long deadline = integration::NowMs() + kTimeoutMs;
    for (size_t connections = 1; integration::NowMs() < deadline;) {
      std::vector<std::string> got;
      if (printer_.WaitForJobs(connections, 200, &got)) connections = got.size() + 1;
      std::vector<std::string> sent;
      for (std::string& g : got)
        if (!g.empty()) sent.push_back(std::move(g));
      if (sent.size() >= nth) return zplreader::ReadZpl(sent[nth - 1]);
    }
    ADD_FAILURE() << "the printer did not get " << nth << " jobs";
    return {};
  }

};

// A server with options of its own, for the tests that need them.
class AppHostileOptions : public AppHostile {
 protected:
  void SetUp() override {
    app_.AddServerOption("document-idle-timeout=3");
    app_.AddServerOption("document-max-mb=1");
    app_.AddServerOption("pdf-max-pages=3");
    AppHostile::SetUp();
  }
};

std::string Readable(const std::string& s) {
  std::string out;
  for (char c : s) out += (c == '\n' ? std::string("\\n") : std::string(1, c));
  return out;
}

void AddMediaSize(ipp_t* col, int width, int length) {
  ipp_t* size = ippNew();
  ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "x-dimension", width);
  ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "y-dimension", length);
  ippAddCollection(col, IPP_TAG_ZERO, "media-size", size);
  ippDelete(size);
}

// A media collection of the members `fill` adds.
void AddMediaCol(ipp_t* request, ipp_tag_t group, const char* name, const std::function<void(ipp_t*)>& fill) {
  ipp_t* col = ippNew();
  fill(col);
  ippAddCollection(request, group, name, col);
  ippDelete(col);
}

std::vector<uint8_t> Busy(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 37 % 251);
  return v;
}

// Pictures: tiny ones at any stated resolution print, damaged ones and ones
// that would take the decoder's memory are refused with a reason.
TEST_F(AppHostile, PicturesEndWithTheRightStateAndTheServerLives) {
  JpegLayout one;
  one.dpi = 300;
  JpegLayout photo;
  photo.width = photo.height = 256;
  photo.components = 3;
  photo.progressive = true;
  const std::string progressive = MakeJpeg(photo, Busy(256 * 256 * 3));
  JpegLayout gray = photo;
  gray.components = 1;
  gray.progressive = false;
  const std::string baseline = MakeJpeg(gray, Busy(256 * 256));
  const std::string png = GrayPng(256, 256, 203, [](uint32_t x, uint32_t y) { return uint8_t(x ^ y); });
  struct Case {
    const char* name;
    std::string bytes;
    Outcome outcome;
  } cases[] = {
      {"1 x 1 png claiming 100000 dpi", GrayPng(1, 1, 100000, [](uint32_t, uint32_t) { return uint8_t(0); }),
       {IPP_JSTATE_COMPLETED, nullptr, "resolution"}},
      {"1 x 1 jpeg at 300 dpi", MakeJpeg(one, {0}), {IPP_JSTATE_COMPLETED, nullptr, nullptr}},
      {"jpeg cut short", baseline.substr(0, baseline.size() * 2 / 3),
       {IPP_JSTATE_ABORTED, "document-format-error", "damaged"}},
      {"png cut short", png.substr(0, png.size() - 40), {IPP_JSTATE_ABORTED, "document-format-error", "damaged"}},
      // A few kilobytes that claim 6000 x 6000 colour pixels: a progressive
      // decoder would keep 100 MiB of coefficients for them.
      {"progressive jpeg claiming 6000 x 6000", JpegClaiming(progressive, 6000, 6000),
       {IPP_JSTATE_ABORTED, "document-format-error", "cannot be decoded"}},
      {"png claiming 100000 x 100000", PngClaiming(100000, 100000),
       {IPP_JSTATE_ABORTED, "document-format-error", "not a usable PNG"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Expect(app_.Submit("labels", Write("picture", c.bytes)), c.outcome);
    ExpectNextJobPrints();
  }
  ExpectMemoryBound();
}

// Raster pages of every kind PWG allows: read right, or refused with a
// reason; every page header is checked; a resolution that is none is the
// printer's.
TEST_F(AppHostile, RasterPagesAreReadRightOrRefused) {
  PwgPage black1;
  black1.bitsPerColor = 1;
  PwgPage gray8;
  PwgPage hugeDpi;
  hugeDpi.xdpi = hugeDpi.ydpi = 2147483648u;
  PwgPage gray16;
  gray16.bitsPerColor = 16;
  struct Case {
    const char* name;
    std::string bytes;
    Outcome outcome;
    size_t labels;  // printed before the job ended
  } cases[] = {
      {"1-bit page", MakePwg({black1}), {IPP_JSTATE_COMPLETED, nullptr, nullptr}, 1},
      {"page at 2^31 dpi", MakePwg({hugeDpi}), {IPP_JSTATE_COMPLETED, nullptr, nullptr}, 1},
      {"garbage second header", MakePwg({gray8}) + std::string(4000, 'x'),
       {IPP_JSTATE_ABORTED, "document-format-error", "header after page 1"}, 1},
      {"second page cut short", [&] {
         const std::string two = MakePwg({gray8, black1});
         return two.substr(0, two.size() - 8);
       }(), {IPP_JSTATE_ABORTED, "document-format-error", "Page 2 ends"}, 1},
      {"second header cut short", [&] {
         const std::string two = MakePwg({gray8, black1});
         return two.substr(0, two.size() - 100);
       }(), {IPP_JSTATE_ABORTED, "document-format-error", "header after page 1"}, 1},
      {"16-bit page", MakePwg({gray16}), {IPP_JSTATE_ABORTED, "document-unprintable-error", "only"}, 0},
      {"claims 60000 x 60000", [&] {
         // The header's width and height, big-endian after the sync word.
         std::string pwg = MakePwg({gray8});
         for (size_t field : {offsetof(cups_page_header2_t, cupsWidth), offsetof(cups_page_header2_t, cupsHeight),
                              offsetof(cups_page_header2_t, cupsBytesPerLine)}) {
           const uint32_t v = 60000;
           for (int i = 0; i < 4; ++i) pwg[4 + field + i] = static_cast<char>(v >> (24 - 8 * i));
         }
         return pwg;
       }(), {IPP_JSTATE_ABORTED, "document-unprintable-error", "larger"}, 0},
  };
  size_t printed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Expect(app_.PrintJob("labels", c.bytes, "image/pwg-raster"), c.outcome);
    if (c.labels) {
      const zplreader::ReadResult read = Labels(++printed);
      ASSERT_TRUE(read.ok());
      ASSERT_EQ(read.labels.size(), c.labels);
      // The rectangle is where the page has it, at the printer's 203 dpi.
      ExpectShowsRectangle(read.labels[0], Picture{406, 203, 40, 30, 300, 120}, 6);
    }
    ExpectNextJobPrints();
    ++printed;
  }
  EXPECT_NE(app_.Log().find("no usable horizontal resolution"), std::string::npos);
  ExpectMemoryBound();
}

// A client that stops sending in the middle of its document (a raster
// page, a PDF) holds no printer: the next job prints meanwhile, and the
// stalled one fails after the idle limit with a reason.
TEST_F(AppHostileOptions, StalledDocumentsHoldNothing) {
  PwgPage page;
  integration::PdfPage label;
  label.rects.push_back({0, 0, 100, 100, 0});
  const struct {
    const char* format;
    std::string bytes;
  } documents[] = {{"image/pwg-raster", MakePwg({page, page})}, {"application/pdf", integration::MakePdf({label})}};
  int stalledId = 1;
  for (const auto& d : documents) {
    SCOPED_TRACE(d.format);
    http_t* http = StartPrintJob(d.format, d.bytes, d.bytes.size() / 3);
    ASSERT_TRUE(http);
    WaitForJob(stalledId);
    // The next job completes while the client still holds its connection.
    const long long start = integration::NowMs();
    ExpectNextJobPrints();
    EXPECT_LT(integration::NowMs() - start, 3000) << "the printer waited for the stalled client";
    PrinterApp::JobInfo stalled;
    ASSERT_TRUE(app_.GetJob("labels", stalledId, &stalled));
    EXPECT_LT(stalled.state, IPP_JSTATE_CANCELED);
    Expect(stalledId, {IPP_JSTATE_ABORTED, "document-format-error", "sent nothing for 3 seconds"});
    httpClose(http);
    ExpectNextJobPrints();
    stalledId += 3;
  }
}

// A client that closes its connection in the middle of a document: the job
// fails at once, saying so, and the next job prints.
TEST_F(AppHostileOptions, ADocumentCutByTheClientFailsItsJob) {
  integration::PdfPage label;
  label.rects.push_back({0, 0, 100, 100, 0});
  const std::string pdf = integration::MakePdf({label});
  http_t* http = StartPrintJob("application/pdf", pdf, pdf.size() / 2);
  ASSERT_TRUE(http);
  WaitForJob(1);
  httpClose(http);
  const long long closed = integration::NowMs();
  Expect(1, {IPP_JSTATE_ABORTED, "document-format-error", "closed the connection"});
  EXPECT_LT(integration::NowMs() - closed, 2000) << "the job waited out the idle limit";
  ExpectNextJobPrints();
}

// Bytes in gzip's format, as a client sends a document with compression=gzip.
std::string Gzip(const std::string& data) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A document is received within a bound of bytes counted after its
// compression is undone: a few kilobytes of gzip that inflate to megabytes
// fail their job and leave little in the spool, while a compressed
// document within the bound prints.
TEST_F(AppHostileOptions, CompressedDocumentsAreBounded) {
  integration::PdfPage label;
  label.rects.push_back({0, 0, 100, 100, 0});
  const std::string pdf = integration::MakePdf({label});
  const auto gzipped = [](ipp_t* r) { ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "compression", nullptr, "gzip"); };
  Expect(app_.PrintJob("labels", Gzip(pdf), "application/pdf", gzipped), {IPP_JSTATE_COMPLETED, nullptr, nullptr});

  // The document that grows past the bound fails its own job, with the
  // reason, after the client had its answer.
  const std::string bomb = Gzip(pdf + std::string(size_t{64} << 20, ' '));
  ASSERT_LT(bomb.size(), size_t{1} << 20);
  Expect(app_.PrintJob("labels", bomb, "application/pdf", gzipped),
         {IPP_JSTATE_ABORTED, "document-format-error", "larger than 1 MiB"});
  uintmax_t spooled = 0;
  for (const auto& f : std::filesystem::recursive_directory_iterator(app_.root()))
    if (f.is_regular_file() && f.path().string().find("/spool/") != std::string::npos) spooled += f.file_size();
  EXPECT_LT(spooled, uintmax_t{2} << 20);
  ExpectNextJobPrints();
}

// PDF jobs: a PostScript program sent as PDF never runs, a document beyond
// the page bound is refused before it prints, and pages are fitted to the
// job's label.
TEST_F(AppHostileOptions, PdfJobsAreBoundedAndFitted) {
  integration::PdfPage letter;
  letter.width = 612;
  letter.height = 792;
  letter.rects.push_back({0, 0, 612, 396, 0});  // the lower half black
  integration::PdfPage label;
  label.rects.push_back({0, 0, 100, 100, 0});
  // The largest page PDF allows, black, on a label of 1 in: a renderer of
  // 1 dpi.
  integration::PdfPage giant;
  giant.width = giant.height = 14400;
  giant.rects.push_back({0, 0, 14400, 14400, 0});
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> options;
    Outcome outcome;
  } cases[] = {
      {"PostScript sent as PDF", "%!PS\n1 1 100000 { pop showpage } for\n", {},
       {IPP_JSTATE_ABORTED, "document-format-error", "not a PDF"}},
      {"PostScript behind a PDF header", "%PDF-1.4\n1 1 100000 { pop showpage } for\n", {},
       {IPP_JSTATE_ABORTED, "document-format-error", "cannot be read"}},
      {"four pages, three allowed", integration::MakePdf({label, label, label, label}), {},
       {IPP_JSTATE_ABORTED, "document-unprintable-error", "pdf-max-pages"}},
      {"letter page on a 2 x 1 in label", integration::MakePdf({letter}), {"media=oe_2x1-label_2x1in"},
       {IPP_JSTATE_COMPLETED, nullptr, nullptr}},
      {"200 x 200 in page on a 2 x 1 in label", integration::MakePdf({giant}), {"media=oe_2x1-label_2x1in"},
       {IPP_JSTATE_COMPLETED, nullptr, nullptr}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int id = app_.PrintJob("labels", c.bytes, "application/pdf", [&](ipp_t* r) {
      for (const std::string& o : c.options) {
        const size_t eq = o.find('=');
        ippAddString(r, IPP_TAG_JOB, IPP_TAG_KEYWORD, o.substr(0, eq).c_str(), nullptr, o.substr(eq + 1).c_str());
      }
    });
    Expect(id, c.outcome);
  }
  // The letter page came out at the label's size, the black half at the
  // bottom of the fitted page.
  const zplreader::ReadResult read = Labels(1);
  ASSERT_TRUE(read.ok());
  ASSERT_EQ(read.labels.size(), 1u);
  EXPECT_NEAR(read.labels[0].width, 406, 12);
  EXPECT_NEAR(read.labels[0].length, 203, 12);
  // The giant page is a black square in the middle of its label.
  const zplreader::ReadResult giantRead = Labels(2);
  ASSERT_TRUE(giantRead.ok());
  ASSERT_EQ(giantRead.labels.size(), 1u);
  ExpectShowsRectangle(giantRead.labels[0], Picture{406, 203, 101, 0, 304, 203}, 6);
  ExpectMemoryBound();
}

// A PDF job prints the pages its page-ranges chose (the printer offers
// them), and says so when they are none of the document's.
TEST_F(AppHostile, PdfPageRangesChooseThePages) {
  // Page k of three has a square of its own place: the k-th of three.
  std::vector<integration::PdfPage> pages(3);
  for (int k = 0; k < 3; ++k) {
    pages[k].width = 144;
    pages[k].height = 72;
    pages[k].rects.push_back({9.0 + 45 * k, 18, 36, 36, 0});
  }
  const std::string pdf = integration::MakePdf(pages);
  struct Case {
    const char* name;
    int lower, upper;
    std::vector<int> printed;  // the pages printed, from 0
    Outcome outcome;
  } cases[] = {
      {"the second page", 2, 2, {1}, {IPP_JSTATE_COMPLETED, nullptr, nullptr}},
      {"a range past the end", 2, 10, {1, 2}, {IPP_JSTATE_COMPLETED, nullptr, nullptr}},
      {"no page of the document", 4, 5, {}, {IPP_JSTATE_ABORTED, "document-unprintable-error", "selects none"}},
  };
  size_t printed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Expect(app_.PrintJob("labels", pdf, "application/pdf", [&](ipp_t* r) {
      ippAddRange(r, IPP_TAG_JOB, "page-ranges", c.lower, c.upper);
      ippAddString(r, IPP_TAG_JOB, IPP_TAG_KEYWORD, "media", nullptr, "oe_2x1-label_2x1in");
    }), c.outcome);
    if (c.printed.empty()) continue;
    const zplreader::ReadResult read = Labels(++printed);
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read.labels.size(), c.printed.size());
    for (size_t i = 0; i < c.printed.size(); ++i) {
      const int k = c.printed[i];
      ExpectShowsRectangle(read.labels[i], Picture{406, 203, (9 + 45 * k) * 203 / 72, 51, (45 + 45 * k) * 203 / 72, 152},
                           6);
    }
  }
}

// Values a client sets are checked against what the printers advertise; a
// refused value, a line break above all, never reaches the state file, and
// the printers are the same after a restart.
TEST_F(AppHostile, NoClientValueReachesTheStateUnchecked) {
  const std::string injected = "every-label\n</Printer>\n<Printer id=\"9\" name=\"evil\" did=\"\" "
                               "uri=\"socket://10.0.0.9\" driver=\"kyvzpl_203\">";
  struct Case {
    const char* name;
    std::function<void(ipp_t*)> fill;
  } refused[] = {
      {"keyword with a line break",
       [&](ipp_t* r) { ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "cut-rhythm-default", nullptr, injected.c_str()); }},
      {"unknown keyword",
       [](ipp_t* r) { ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "cut-rhythm-default", nullptr, "sometimes"); }},
      {"integer out of range",
       [](ipp_t* r) { ippAddInteger(r, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "cut-interval-default", -5); }},
      {"integer as text",
       [](ipp_t* r) { ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_TEXT, "cut-interval-default", nullptr, "5"); }},
      {"darkness 1000", [](ipp_t* r) { ippAddInteger(r, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "printer-darkness-configured", 1000); }},
      {"location with a line break",
       [](ipp_t* r) { ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-location", nullptr, "dock\nNextJobId 1"); }},
      // PAPPL reads a media collection's members without looking at their
      // types: these crashed the server.
      {"default media with its size as text",
       [](ipp_t* r) { AddMediaCol(r, IPP_TAG_PRINTER, "media-col-default", [](ipp_t* c) {
         ippAddString(c, IPP_TAG_ZERO, IPP_TAG_TEXT, "media-size", nullptr, "big");
       }); }},
      {"ready media with its source as a number",
       [](ipp_t* r) { AddMediaCol(r, IPP_TAG_PRINTER, "media-col-ready", [](ipp_t* c) {
         AddMediaSize(c, 5080, 2540);
         ippAddInteger(c, IPP_TAG_ZERO, IPP_TAG_INTEGER, "media-source", 1);
       }); }},
      // PAPPL reads these as text whatever their types: a number cleared
      // the contact's name, a geo-location of no value crashed the server,
      // and a label mode it does not know became none.
      {"contact name as a number",
       [](ipp_t* r) {
         ipp_t* contact = ippNew();
         ippAddInteger(contact, IPP_TAG_ZERO, IPP_TAG_INTEGER, "contact-name", 5);
         ippAddCollection(r, IPP_TAG_PRINTER, "printer-contact-col", contact);
         ippDelete(contact);
       }},
      {"geo-location of no value",
       [](ipp_t* r) { ippAddOutOfBand(r, IPP_TAG_PRINTER, IPP_TAG_NOVALUE, "printer-geo-location"); }},
      {"label mode not offered",
       [](ipp_t* r) { ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "label-mode-configured", nullptr, "sideways"); }},
      {"ready media without a length",
       [](ipp_t* r) { AddMediaCol(r, IPP_TAG_PRINTER, "media-col-ready", [](ipp_t* c) {
         ipp_t* size = ippNew();
         ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "x-dimension", 5080);
         ippAddCollection(c, IPP_TAG_ZERO, "media-size", size);
         ippDelete(size);
       }); }},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(app_.SetPrinterAttributesStatus("labels", c.fill), IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES);
  }
  EXPECT_EQ(app_.SetPrinterAttributesStatus("labels", [](ipp_t* r) {
    ippAddInteger(r, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "cut-interval-default", 7);
  }), IPP_STATUS_OK);
  // Jobs: the same values are refused before a job exists, and so are
  // media collections PAPPL would misread when the job prints.
  const Case refusedJobValues[] = {
      {"cut interval 1000", [](ipp_t* r) { ippAddInteger(r, IPP_TAG_JOB, IPP_TAG_INTEGER, "cut-interval", 1000); }},
      {"job name with a line break",
       [](ipp_t* r) { ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "a\nb"); }},
      {"media size as text", [](ipp_t* r) { AddMediaCol(r, IPP_TAG_JOB, "media-col", [](ipp_t* c) {
         ippAddString(c, IPP_TAG_ZERO, IPP_TAG_TEXT, "media-size", nullptr, "big");
       }); }},
      {"media source as a number", [](ipp_t* r) { AddMediaCol(r, IPP_TAG_JOB, "media-col", [](ipp_t* c) {
         AddMediaSize(c, 5080, 2540);
         ippAddInteger(c, IPP_TAG_ZERO, IPP_TAG_INTEGER, "media-source", 1);
       }); }},
      {"media type as a number", [](ipp_t* r) { AddMediaCol(r, IPP_TAG_JOB, "media-col", [](ipp_t* c) {
         AddMediaSize(c, 5080, 2540);
         ippAddInteger(c, IPP_TAG_ZERO, IPP_TAG_INTEGER, "media-type", 1);
       }); }},
      // PAPPL held such a job for ever.
      {"hold until a time it does not know",
       [](ipp_t* r) { ippAddString(r, IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-hold-until", nullptr, "tomorrow"); }},
      {"label wider than the print head",
       [](ipp_t* r) { ippAddString(r, IPP_TAG_JOB, IPP_TAG_KEYWORD, "media", nullptr, "oe_6x4-label_6x4in"); }},
  };
  const std::string png = PngOf(Picture{406, 203, 40, 30, 300, 120});
  const int before = app_.PrintJob("labels", png, "image/png");
  Expect(before, {IPP_JSTATE_COMPLETED, nullptr, nullptr});
  // Each is refused with and without ipp-attribute-fidelity: with it, PAPPL
  // made and printed the job of a refused request.
  for (const bool fidelity : {false, true}) {
    for (const Case& c : refusedJobValues) {
      SCOPED_TRACE(std::string(c.name) + (fidelity ? ", fidelity" : ""));
      ipp_status_t status = IPP_STATUS_OK;
      EXPECT_EQ(app_.PrintJob("labels", png, "image/png", [&](ipp_t* r) {
        if (fidelity) ippAddBoolean(r, IPP_TAG_OPERATION, "ipp-attribute-fidelity", 1);
        c.fill(r);
      }, &status), 0);
      EXPECT_EQ(status, IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES);
    }
    // A job request of more attributes than any job has is refused whole:
    // PAPPL keeps every one of them with each of the last hundred jobs.
    ipp_status_t status = IPP_STATUS_OK;
    EXPECT_EQ(app_.PrintJob("labels", png, "image/png", [&](ipp_t* r) {
      if (fidelity) ippAddBoolean(r, IPP_TAG_OPERATION, "ipp-attribute-fidelity", 1);
      for (int i = 0; i < 5000; ++i)
        ippAddString(r, IPP_TAG_JOB, IPP_TAG_TEXT, ("x-note-" + std::to_string(i)).c_str(), nullptr, "n");
    }, &status), 0);
    EXPECT_EQ(status, IPP_STATUS_ERROR_REQUEST_ENTITY);
  }
  // PAPPL reported a fidelity of two values and printed the job all the same.
  ipp_status_t status = IPP_STATUS_OK;
  EXPECT_EQ(app_.PrintJob("labels", png, "image/png", [](ipp_t* r) {
    const char values[] = {1, 0};
    ippAddBooleans(r, IPP_TAG_OPERATION, "ipp-attribute-fidelity", 2, values);
  }, &status), 0);
  EXPECT_EQ(status, IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES);
  // A media collection of the right types still prints, and it is the
  // first job since the one before the refusals: none of them made a job.
  const int after = app_.PrintJob("labels", png, "image/png", [](ipp_t* r) {
    ippAddBoolean(r, IPP_TAG_OPERATION, "ipp-attribute-fidelity", 1);
    AddMediaCol(r, IPP_TAG_JOB, "media-col", [](ipp_t* c) {
      AddMediaSize(c, 5080, 2540);
      ippAddString(c, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-type", nullptr, "direct-thermal");
    });
  });
  Expect(after, {IPP_JSTATE_COMPLETED, nullptr, nullptr});
  EXPECT_EQ(after, before + 1) << "a refused request made a job";

  // New printers: a device address with a line break, or of a scheme the
  // application does not print to, and a name with one, are refused.
  for (const auto& bad : std::vector<std::pair<std::string, std::string>>{
           {"evil", "socket://10.0.0.9\n</Printer>"}, {"evil", "http://10.0.0.9/"}, {"ev\nil", "socket://10.0.0.9"}}) {
    SCOPED_TRACE(Readable(bad.first + " " + bad.second));
    EXPECT_NE(app_.AddPrinter(bad.first, bad.second, "kyvzpl_203"), "");
  }

  app_.Stop();
  const std::string state = e2e::ReadFile(app_.root() + "/state/app.state");
  EXPECT_EQ(state.find("evil"), std::string::npos) << Readable(state);
  EXPECT_EQ(state.find("dock"), std::string::npos) << Readable(state);
  EXPECT_NE(state.find("cut-interval-default 7"), std::string::npos) << Readable(state);
  ASSERT_EQ(app_.Start(), "");
  const e2e::FilterResult printers = app_.Run({"printers"});
  EXPECT_EQ(printers.out, "labels\n") << printers.err;
}

// Jobs made by Create-Job: a printer keeps a bounded number unfinished and
// says it is busy beyond; one that gets no document within the advertised
// multiple-operation-time-out is aborted, saying why; a job takes one
// document, even two sent at once; a job waiting holds no connection to the
// printer (PAPPL kept it open); and any number waiting never stop the state
// from being saved.
TEST_F(AppHostile, JobsWaitingForDocumentsAreBounded) {
  const std::string png = PngOf(Picture{406, 203, 40, 30, 300, 120});
  int made = 0;
  for (int i = 0; i < 1000; ++i) made += app_.Request("labels", IPP_OP_CREATE_JOB, 0).first == IPP_STATUS_OK;
  EXPECT_EQ(made, 1000);
  EXPECT_EQ(app_.Request("labels", IPP_OP_CREATE_JOB, 0).first, IPP_STATUS_ERROR_BUSY);
  ipp_status_t status = IPP_STATUS_OK;
  EXPECT_EQ(app_.PrintJob("labels", png, "image/png", nullptr, &status), 0);
  EXPECT_EQ(status, IPP_STATUS_ERROR_BUSY);
  // Counted as damage, a thousand of them stopped every save.
  ASSERT_TRUE(app_.SetPrinterAttributes("labels", [](ipp_t* r) {
    ippAddInteger(r, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "cut-interval-default", 9);
  }));
  app_.Stop();
  EXPECT_NE(e2e::ReadFile(app_.root() + "/state/app.state").find("cut-interval-default 9"), std::string::npos);
  EXPECT_EQ(app_.Log().find("was not saved"), std::string::npos) << app_.Log();
  ASSERT_EQ(app_.Start(), "");

  // Jobs without a document are not kept over a restart: new jobs come.
  const int forgotten = app_.Request("labels", IPP_OP_CREATE_JOB, 0).second;
  ASSERT_GT(forgotten, 0);
  // Two documents at once for one job: the second is refused while the
  // first is still coming, and the job prints once.
  const int twice = app_.Request("labels", IPP_OP_CREATE_JOB, 0).second;
  http_t* first = app_.StartRequest("labels", IPP_OP_SEND_DOCUMENT, twice, "image/png", png, png.size() / 2);
  ASSERT_TRUE(first);
  WaitForJob(twice);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(app_.Request("labels", IPP_OP_SEND_DOCUMENT, twice, "image/png", png).first,
            IPP_STATUS_ERROR_MULTIPLE_JOBS_NOT_SUPPORTED);
  EXPECT_EQ(PrinterApp::FinishRequest(first, png, png.size() / 2).first, IPP_STATUS_OK);
  Expect(twice, {IPP_JSTATE_COMPLETED, nullptr, nullptr});
  EXPECT_EQ(Labels(1).labels.size(), 1u);

  // A Send-Document without a document ends its job, with the reason:
  // PAPPL marked it aborted and kept it among the unfinished jobs for good.
  const int empty = app_.Request("labels", IPP_OP_CREATE_JOB, 0).second;
  ASSERT_GT(empty, 0);
  EXPECT_EQ(app_.Request("labels", IPP_OP_SEND_DOCUMENT, empty, "image/png").first, IPP_STATUS_OK);
  const PrinterApp::JobInfo ended = app_.WaitForJobEnd("labels", empty, kTimeoutMs);
  EXPECT_EQ(ended.state, IPP_JSTATE_ABORTED);
  EXPECT_NE(ended.message.find("came without a document"), std::string::npos) << ended.message;
  EXPECT_EQ(app_.UnfinishedJobs("labels"), std::vector<int>{forgotten});

  const PrinterApp::JobInfo aborted = app_.WaitForJobEnd("labels", forgotten, 90000);
  EXPECT_EQ(aborted.state, IPP_JSTATE_ABORTED);
  EXPECT_NE(aborted.message.find("No document came within 60 seconds"), std::string::npos) << aborted.message;
  EXPECT_EQ(app_.Request("labels", IPP_OP_SEND_DOCUMENT, forgotten, "image/png", png).first,
            IPP_STATUS_ERROR_NOT_POSSIBLE);
  ExpectNextJobPrints();
}

// Saves are atomic: killed at any moment while it saves, the server comes
// back with every printer; a damaged or cut state file is reported and the
// last good copy used; values of a state file go through the same checks as
// values a client sets.
TEST_F(AppHostile, StateSurvivesCrashesAndDamage) {
  for (const char* name : {"second", "third"})
    ASSERT_EQ(app_.AddPrinter(name, "socket://127.0.0.1:" + std::to_string(printer_.port()), "kyvzpl_300"), "");
  const std::string statePath = app_.root() + "/state/app.state";
  auto expectPrinters = [&](const char* when) {
    SCOPED_TRACE(when);
    const e2e::FilterResult r = app_.Run({"printers"});
    EXPECT_EQ(r.out, "labels\nsecond\nthird\n") << r.err << app_.Log().substr(0, 4000);
  };
  // Crashes in the middle of saving: each change is saved within a second.
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    for (int i = 0; i < 8; ++i) {
      app_.SetPrinterAttributes(i % 2 ? "second" : "third", [&](ipp_t* r) {
        ippAddInteger(r, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "cut-interval-default", 1 + (round * 8 + i) % 20);
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(60 + 37 * ((round + i) % 5)));
    }
    app_.Kill();
    ASSERT_EQ(app_.Start(), "");
    expectPrinters("after a kill");
  }
  // What the server writes itself passes its own checks, line for line.
  const std::string log = app_.Log();
  EXPECT_EQ(log.find("Not saved"), std::string::npos) << log.substr(log.find("Not saved"), 200);
  EXPECT_EQ(log.find("Left out of the state"), std::string::npos);
  app_.Stop();
  // A state file cut short, as an interrupted write in place leaves it, and
  // an empty one: the last good copy stands in, and says so.
  for (int cut : {3, 0}) {
    SCOPED_TRACE(cut);
    const std::string state = e2e::ReadFile(statePath);
    ASSERT_FALSE(state.empty());
    std::ofstream(statePath, std::ios::trunc) << state.substr(0, state.size() * cut / 5);
    ASSERT_EQ(app_.Start(), "");
    expectPrinters("from the last good copy");
    EXPECT_NE(app_.Log().find("is damaged"), std::string::npos);
    app_.Stop();
  }
  // A file of an earlier version, without a seal, with values no client may
  // set: they are left out and said so, the rest is loaded.
  std::string state = e2e::ReadFile(statePath);
  state = state.substr(0, state.rfind("# kyvzplapp state"));
  const size_t at = state.find("cut-interval-default");
  ASSERT_NE(at, std::string::npos);
  state.replace(at, state.find('\n', at) - at, "cut-interval-default 500\nprinter-darkness-configured 1000");
  std::ofstream(statePath, std::ios::trunc) << state;
  ASSERT_EQ(app_.Start(), "");
  expectPrinters("from a file with bad values");
  EXPECT_NE(app_.Log().find("Left out of the state"), std::string::npos);
  ipp_t* attrs = app_.GetPrinterAttributes("labels");
  ASSERT_TRUE(attrs);
  EXPECT_LE(ippGetInteger(ippFindAttribute(attrs, "cut-interval-default", IPP_TAG_INTEGER), 0), 20);
  EXPECT_LE(ippGetInteger(ippFindAttribute(attrs, "printer-darkness-configured", IPP_TAG_INTEGER), 0), 100);
  ippDelete(attrs);
}

// A server that cannot listen where it was asked to does not start, and
// says why; listing the drivers makes no folder anywhere.
TEST_F(AppHostile, ListenFailureExitsAndListingsTouchNothing) {
  integration::TempTree other;
  e2e::FilterJob job;
  job.program = AppBinary();
  job.args = {"server", "-o", "server-port=" + std::to_string(app_.port()), "-o", "listen-hostname=localhost",
              "-o", "state-file=" + other.path() + "/state/x.state", "-o", "spool-directory=" + other.path() + "/spool",
              "-o", "log-file=-"};
  job.env = {{"SNAP_COMMON", other.path()}, {"TMPDIR", other.path()}, {"HOME", other.path()}};
  job.timeoutMs = 20000;
  const e2e::FilterResult r = e2e::RunFilter(job);
  EXPECT_NE(r.exitStatus, 0);
  EXPECT_NE(r.err.find("Unable to listen"), std::string::npos) << r.err;

  integration::TempTree home;
  struct stat st;
  const bool varLib = stat("/var/lib/kyvzplapp", &st) == 0, varSpool = stat("/var/spool/kyvzplapp", &st) == 0;
  e2e::FilterJob listing;
  listing.program = AppBinary();
  listing.env = {{"TMPDIR", home.path()}, {"HOME", home.path()}, {"XDG_STATE_HOME", home.path() + "/state"}};
  for (const char* sub : {"drivers", "--help"}) {
    SCOPED_TRACE(sub);
    listing.args = {sub};
    const e2e::FilterResult l = e2e::RunFilter(listing);
    EXPECT_EQ(l.exitStatus, 0) << l.err;
  }
  EXPECT_TRUE(std::filesystem::is_empty(home.path()));
  EXPECT_EQ(stat("/var/lib/kyvzplapp", &st) == 0, varLib);
  EXPECT_EQ(stat("/var/spool/kyvzplapp", &st) == 0, varSpool);
}

}  // namespace
}  // namespace apptest
}  // namespace kyv
