// The page's way from either front end to the renderer and back as an
// outcome: one page held, the renderer one page behind the reader.
#include "job/label_job.h"

#include "log/joblog.h"

#include <cstdint>
#include <utility>

// Binds the settings records to the renderer before StartDocCMD, whose result is returned; pdev_
// is kept so RenderHeld can stamp the current page number on it.
bool LabelJob::Start(tagOEMCFG* cfg, _DEVMODE* devmode, _OEMPDEV* pdev) {
  pdev_ = pdev;
  render_.SetOemCfgPointer(cfg);
  render_.SetDevModePointer(devmode);
  render_.SetOemPdevPointer(pdev);
  return render_.StartDocCMD();
}

// Replaces any page already held, so the front end calls RenderHeld before holding the next page.
void LabelJob::Hold(PageImage page, unsigned number) {
  held_ = std::move(page);
  heldNumber_ = number;
}

bool LabelJob::RenderHeld(unsigned current, bool last) {
  if (pdev_) pdev_->dwCurPageNum = static_cast<int32_t>(current);
  LOG_PRINTF(0, LOG_DEBUG, "curPage is %d, bufStart is 0x%x", static_cast<int32_t>(current),
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(held_.pixels.get())));
  // With current 0 or no page held, nothing is rendered and the job goes on.
  if (current == 0 || !held_) return true;
  LOG_PRINTF(0, LOG_DEBUG, "pbufstart != null && dwcurpagenum > 0");
  const unsigned number = heldNumber_;
  report_->PageStarts(number);
  ++rendered_;
  PageOutcome outcome = render_.TransCommand(std::move(held_), last);
  // Reset after the move so holding() reports false until the next Hold.
  held_ = PageImage{};
  std::string why;
  // A printed page the output did not take becomes a failed outcome carrying the reason, so it
  // counts toward lost_, not printed_.
  if (outcome.result == PageResult::kPrinted && !report_->Delivered(number, outcome.copies, &why))
    outcome = PageOutcome::Failed(why);
  if (outcome.result == PageResult::kPrinted) ++printed_;
  if (outcome.result == PageResult::kRefused || outcome.result == PageResult::kFailed) ++lost_;
  // The front end's answer decides whether later pages are rendered.
  const bool go = report_->PageEnded(number, outcome);
  LOG_PRINTF(0, LOG_DEBUG, "page %u outcome %d", number, static_cast<int>(outcome.result));
  return go;
}
