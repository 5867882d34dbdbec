// What is remembered of documents cut short.
#include "app/document_spool.h"

#include <gtest/gtest.h>

#include "app/active_jobs.h"

namespace {

// A document cut short fails its job with the reason once, when the job is
// processed; one whose job ended first (cancelled while held) is forgotten
// by the server's rounds, or a client could make the server remember
// without end.
TEST(DocumentSpool, CutDocumentsOfEndedJobsAreForgotten) {
  const time_t t0 = 1000000, later = t0 + kJobRecordGraceSeconds;
  const size_t before = ForgetCutDocumentsOfEndedJobs({}, later);
  RememberCutDocument("/spool/j1.png", "the client closed the connection after 10 bytes", t0);
  RememberCutDocument("/spool/j2.png", "the client went silent", t0);
  RememberCutDocument("/spool/j3.png", "the document is larger than 64 MiB", later);
  EXPECT_EQ(ForgetCutDocumentsOfEndedJobs({"/spool/j2.png"}, later), before + 2);
  EXPECT_EQ(TakeCutReason("/spool/j1.png"), "");
  EXPECT_EQ(TakeCutReason("/spool/j2.png"), "the client went silent");
  EXPECT_EQ(TakeCutReason("/spool/j2.png"), "");
  EXPECT_EQ(TakeCutReason("/spool/j3.png"), "the document is larger than 64 MiB");
}

}  // namespace
