// The RFID gate in a real filter run: where the records land in the stream,
// and what a refused title leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter_runner.h"
#include "raster_fixture.h"
#include "zpl_reader.h"

namespace {

using kyv::e2e::FilterJob;
using kyv::e2e::FilterResult;
using kyv::e2e::RunFilter;

const std::string kRecord("\xFF\x09\x60\x01\x01\xFF\x04\xFF\x01" "ABC", 12);

FilterJob Job(const std::string& title, unsigned pages) {
  kyv::fixture::PageShape shape;
  shape.width = 64;
  shape.height = 32;
  std::vector<kyv::fixture::FixturePage> raster;
  for (unsigned i = 0; i < pages; ++i) raster.push_back(kyv::fixture::MakePage(shape, kyv::fixture::Pattern::kBoxes));
  FilterJob job;
  job.args = {"42", "user", title, "1", ""};
  job.ppd = kyv::e2e::PpdPath(203);
  job.input = kyv::fixture::RasterBytes(raster);
  return job;
}

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t p = 0; (p = s.find(what, p)) != std::string::npos; p += what.size()) ++n;
  return n;
}

// The renderer runs one page behind the reader, and the job start goes out
// with the first page sent, so the records fall as: record, record, job
// start and page 1, record, page 2, page 3.
TEST(RfidJob, RecordPrecedesEachPageOneBehind) {
  const FilterResult r = RunFilter(Job("label_wwRFID_011ABC", 3));
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t p; (p = r.out.find(kRecord, start)) != std::string::npos; start = p + kRecord.size()) {
    parts.push_back(r.out.substr(start, p - start));
  }
  parts.push_back(r.out.substr(start));
  ASSERT_EQ(parts.size(), 4u) << "three records expected";
  EXPECT_EQ(parts[0], "");
  EXPECT_EQ(parts[1], "");
  EXPECT_EQ(parts[2].rfind("^XA", 0), 0u);
  EXPECT_NE(parts[2].find("^JUS"), std::string::npos);  // job start
  EXPECT_EQ(Count(parts[2], "~DG"), 1u);                // and page 1
  EXPECT_EQ(Count(parts[3], "~DG"), 2u);                // pages 2 and 3

  const auto preview = kyv::zplreader::ReadZpl(r.out);
  ASSERT_TRUE(preview.ok()) << preview.errors.front();
  ASSERT_EQ(preview.labels.size(), 3u);
  for (const auto& label : preview.labels) {
    EXPECT_TRUE(label.hasRfid);
    EXPECT_EQ(label.rfid.data, "ABC");
  }
}

TEST(RfidJob, RefusedTitlePrintsNothingAndSaysWhy) {
  const char* const kTitles[] = {"label_wwRFID_031ABC", "label_wwRFID_011A\x1b" "B", "label_wwRFID_012XYZ"};
  for (const char* title : kTitles) {
    SCOPED_TRACE(title);
    const FilterResult r = RunFilter(Job(title, 2));
    EXPECT_EQ(Count(r.out, "~DG"), 0u);
    EXPECT_EQ(Count(r.out, "\xFF\x09\x60"), 0u);
    EXPECT_NE(r.err.find("ERROR: RFID job title refused"), std::string::npos) << r.err;
    EXPECT_EQ(r.exitStatus, 1);
  }
}

TEST(RfidJob, OrdinaryTitleSendsNoRecord) {
  const FilterResult r = RunFilter(Job("report.pdf", 2));
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out.find('\xFF'), std::string::npos);
  EXPECT_EQ(Count(r.out, "~DG"), 2u);
}

}  // namespace
