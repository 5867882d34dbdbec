// A state left by a server that ended with a job half done: the job is
// marked aborted by the system, everything else stays byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "app/server_stop.h"

namespace {

TEST(EndInterruptedJobs, ProcessingJobsBecomeAbortedBySystem) {
  const std::string head = "DefaultPrinterID 1\n<Printer name=\"labels\" id=\"1\">\nNextJobId 4\n";
  const std::string done =
      "Job completed=\"1700000100\" created=\"1700000000\" format=\"image/png\" id=\"1\" name=\"a \\\"quoted\\\" "
      "name\" state=\"9\" username=\"root\"\n";
  const std::string pending = "Job created=\"1700000000\" format=\"image/png\" id=\"3\" name=\"c\" state=\"3\" "
                              "username=\"root\"\n";
  const std::string tail = "</Printer>\n";
  struct Case {
    const char* name;
    std::string job;   // the job's line as PAPPL wrote it
    std::string want;  // as it is after the repair
  } const cases[] = {
      {"processing",
       "Job created=\"1700000000\" format=\"image/png\" id=\"2\" name=\"b\" state=\"5\" username=\"root\"\n",
       "Job created=\"1700000000\" format=\"image/png\" id=\"2\" name=\"b\" state=\"8\" state_reasons=\"1\" "
       "username=\"root\"\n"},
      {"processing with reasons and a quoted name",
       "Job created=\"1700000000\" format=\"image/png\" id=\"2\" name=\"b \\\\ \\\"x\\\"\" state=\"5\" "
       "state_reasons=\"32\" username=\"root\"\n",
       "Job created=\"1700000000\" format=\"image/png\" id=\"2\" name=\"b \\\\ \\\"x\\\"\" state=\"8\" "
       "state_reasons=\"33\" username=\"root\"\n"},
      {"nothing to repair", pending, pending},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EndInterruptedJobs(head + done + c.job + pending + tail), head + done + c.want + pending + tail);
  }
  // A last line without its end stays so.
  EXPECT_EQ(EndInterruptedJobs("NextPrinterID 2"), "NextPrinterID 2");
}

}  // namespace
