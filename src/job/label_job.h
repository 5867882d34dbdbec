// One label job, whichever front end feeds it: the filter from the
// spooler's raster, the printer application from PAPPL's pages. The job
// holds each page back until the next one arrives, so that the renderer
// knows which page is the last (the cutter needs it), hands it to the
// renderer, and tells the front end what became of it through a JobReport.
#pragma once

#include <string>

#include "common/page_image.h"
#include "settings/settings_records.h"
#include "zpl/page_outcome.h"
#include "zpl/zplii_render.h"

// How a front end tells its user what became of each page: the filter with
// the spooler's INFO:, PAGE: and ERROR: lines and its exit status, the
// printer application with the IPP job's state, reasons and message.
class JobReport {
 public:
  virtual ~JobReport() = default;
  // The renderer is about to take page `number`.
  virtual void PageStarts(unsigned number) { (void)number; }
  // A page the renderer printed has been written to the front end's output;
  // false, with *reason, when the output did not take it, and the page then
  // counts as failed.
  virtual bool Delivered(unsigned number, int copies, std::string* reason) {
    (void)number, (void)copies, (void)reason;
    return true;
  }
  // What became of page `number`; false stops the job: no later page is
  // rendered.
  virtual bool PageEnded(unsigned number, const PageOutcome& outcome) = 0;
};

class LabelJob {
 public:
  explicit LabelJob(JobReport* report) : report_(report) {}
  LabelJob(const LabelJob&) = delete;
  LabelJob& operator=(const LabelJob&) = delete;

  // The renderer, for the front end's own commands and its output sink.
  CZPLIIRenderClass& render() { return render_; }

  // Binds the front end's settings records to the renderer and writes the
  // job's set-up (held by the renderer until the first page is sent).
  // Returns StartDocCMD's result.
  bool Start(tagOEMCFG* cfg, _DEVMODE* devmode, _OEMPDEV* pdev);

  // Renders the page held back, if any: `current` is the number of the page
  // that arrives now, or the last page's own at the end with `last` set.
  // False when the front end stopped the job on the page's outcome.
  bool RenderHeld(unsigned current, bool last);
  // Holds page `number` back until the next RenderHeld.
  void Hold(PageImage page, unsigned number);
  bool holding() const { return static_cast<bool>(held_); }
  unsigned heldNumber() const { return heldNumber_; }

  unsigned rendered() const { return rendered_; }  // pages handed to the renderer
  unsigned printed() const { return printed_; }    // pages sent whole
  unsigned lost() const { return lost_; }          // pages refused or failed

 private:
  JobReport* report_;
  CZPLIIRenderClass render_;
  _OEMPDEV* pdev_ = nullptr;
  PageImage held_;
  unsigned heldNumber_ = 0;
  unsigned rendered_ = 0;
  unsigned printed_ = 0;
  unsigned lost_ = 0;
};
