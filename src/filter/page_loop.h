// The filter driver: process entry and the page loop, which reads a page,
// hands it to the label job and ends the job.
#pragma once

#include <cups/ppd.h>
#include <cups/raster.h>

#include <string>

#include "job/label_job.h"

// The whole job; main's exit status.
int RunFilter(int argc, char** argv);

// Sends SIGTERM to handler and ignores SIGPIPE, so that a reader that went
// away shows up as a failed write rather than a silent kill.
void InstallTermHandler(void (*handler)(int));
void StartPage(ppd_file_t* ppd, const cups_page_header2_t* header, unsigned page);
// Fills the settings records from the PPD and the first page header and
// starts the label job with them.
void InitPrintSetting(unsigned page, ppd_file_t* ppd, const cups_page_header2_t* header, LabelJob* job);
// The spooler's view of the job: one line on standard error for each page,
// "PAGE:" only for a page sent whole, "ERROR:" with the reason for a page
// refused or failed; a page counts as sent once standard output took it.
class SpoolerReport : public JobReport {
 public:
  void PageStarts(unsigned number) override;
  bool Delivered(unsigned number, int copies, std::string* reason) override;
  bool PageEnded(unsigned number, const PageOutcome& outcome) override;
};

// Renders the page the job holds, if any; `page` is the number of the page
// whose header was just read (the last page's own at the end).
void TransPrintData(unsigned page, LabelJob* job, bool last);
