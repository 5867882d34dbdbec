// Copies and cutting: how many print blocks a page gets and what their ^PQ
// fields say. Copies never repeat the graphic in the data; each block prints
// its quantity through ^PQ, and with a cutter the pause field sets the cut
// rhythm. The label counter runs across the pages of the job so that cuts
// fall every N labels of the job, not of the page.
#include "log/joblog.h"

#include "zpl/zplii_render.h"
#include "zpl/page_steps.h"

namespace kyv {
namespace render {
namespace {

constexpr int16_t kCutterMode = 3;

// Collects the blocks of one page and keeps the job's label counter.
class BlockPlan {
 public:
  BlockPlan(const CopiesInput& in, uint32_t* counter) : in_(in), cnt_(*counter), counter_(counter) {}
  ~BlockPlan() { *counter_ = cnt_; }
  BlockPlan(const BlockPlan&) = delete;
  BlockPlan& operator=(const BlockPlan&) = delete;

  // Writes one block of `quantity` labels, one replicate each, and counts
  // them in the job's labels.
  void Add(uint32_t quantity, uint32_t pauseEvery, bool overridePause) {
    AddBlock(quantity, pauseEvery, 1, overridePause, quantity);
  }
  void AddBlock(uint32_t quantity, uint32_t pauseEvery, uint32_t replicates, bool overridePause,
                uint32_t counted) {
    blocks_.push_back({static_cast<int>(quantity), static_cast<int>(pauseEvery), static_cast<int>(replicates),
                       overridePause});
    cnt_ += counted;
  }
  // A block that ends in a cut: "N" when the cut pauses, "Y" otherwise.
  bool CutOverride() const { return in_.pauseOnCut == 0; }

  const CopiesInput& in() const { return in_; }
  uint32_t cnt() const { return cnt_; }
  std::vector<PrintBlock>& blocks() { return blocks_; }

 private:
  const CopiesInput& in_;
  uint32_t cnt_;
  uint32_t* counter_;
  std::vector<PrintBlock> blocks_;
};

// Counts are unsigned 32-bit values; a copies value below 1 is counted as
// what it is, modulo 2^32, and written back as the same signed number.
uint32_t U(int v) { return static_cast<uint32_t>(v); }

void PlanPlain(BlockPlan& p) {
  const uint32_t q = U(p.in().copies);
  p.AddBlock(q, 0, q, true, q);
}

void PlanEveryLabel(BlockPlan& p) { p.Add(U(p.in().copies), 1, p.CutOverride()); }

void PlanEveryPage(BlockPlan& p) {
  const uint32_t q = U(p.in().copies);
  if (p.in().copies >= 2)
    p.AddBlock(q, q, 1, true, 0);  // the page is one cut group; the job count stays
  else if (p.in().last)
    p.Add(1, 1, p.CutOverride());
  else
    p.Add(1, 0, true);
}

// Cut every N labels; the cuts ride on the ^PQ pause field. A group that the
// page leaves open is cut only on the job's last page.
void PlanEveryNLabels(BlockPlan& p) {
  const int16_t n = p.in().interval;
  const bool last = p.in().last;
  const uint32_t q = U(p.in().copies);
  if (n <= 1) {
    // ^PQ takes no negative pause count; below 0 the interval means what 0
    // means here: no cut between the labels.
    p.Add(q, n < 0 ? 0 : U(n), true);
    return;
  }
  const uint32_t un = U(n);
  if (p.in().copies <= 1) {
    const bool cut = last || (p.cnt() + 1) % un == 0;
    p.Add(1, cut ? 1 : 0, true);
    return;
  }
  uint32_t e = q;
  const uint32_t v = p.cnt() % un;
  if (v != 0) {
    const uint32_t fill = un - v;  // labels that complete the current group
    if (e < fill) {
      p.Add(e, last ? e : 0, true);
      return;
    }
    p.Add(fill, fill, true);
    e -= fill;
    if (e == 0) return;
  }
  const uint32_t full = e / un;
  if (full > 0) p.Add(full * un, un, true);
  const uint32_t rest = e % un;
  if (rest > 0) p.Add(rest, last ? rest : 0, true);
}

// Cut every N labels, pausing at each cut: every cut label is a block of its
// own that carries "N".
void PlanEveryNLabelsPausing(BlockPlan& p) {
  const int16_t n = p.in().interval;
  const bool last = p.in().last;
  const int16_t copies = p.in().copies;
  const uint32_t q = U(copies);
  if (n <= 0) {
    if (!last) {
      p.Add(q, 0, true);
      return;
    }
    if (copies >= 2) p.Add(q - 1, 0, true);
    p.Add(1, 1, true);
    return;
  }
  const uint32_t un = U(n);
  if (copies <= 1) {
    if (last || (p.cnt() + q) % un == 0)
      p.Add(1, 1, false);
    else
      p.Add(1, 0, true);
    return;
  }
  const uint32_t start = p.cnt();
  const uint32_t t = q + start % un;
  for (uint32_t k = t / un; k > 0; --k) {
    const uint32_t ahead = un - 1 - p.cnt() % un;  // labels before the cut label
    if (ahead != 0) p.Add(ahead, 0, true);
    p.Add(1, 1, false);
  }
  // What the page still owes. When no group closed on this page, the labels
  // of the open group that earlier pages printed are not the page's to
  // print again.
  const uint32_t rest = q - (p.cnt() - start);
  if (rest == 0) return;
  const uint32_t ahead = last ? rest - 1 : rest;
  if (ahead > 0) p.Add(ahead, 0, true);
  if (last) p.Add(1, 1, false);
}

void PlanEveryN(BlockPlan& p) {
  if (p.in().pauseOnCut)
    PlanEveryNLabelsPausing(p);
  else
    PlanEveryNLabels(p);
}

void PlanNothing(BlockPlan&) {}

// Cut methods of the cutter mode, by the "CutMethod" code.
struct CutRule {
  uint64_t method;
  void (*plan)(BlockPlan&);
};
constexpr CutRule kCutRules[] = {
    {0, PlanPlain},
    {1, PlanEveryLabel},
    {2, PlanEveryPage},
    {3, PlanEveryN},
};

}  // namespace

std::vector<PrintBlock> PlanPrintBlocks(const CopiesInput& in, uint32_t* labelCounter) {
  BlockPlan plan(in, labelCounter);
  void (*rule)(BlockPlan&) = PlanPlain;
  if (in.feedModel == kCutterMode) {
    // Compared unsigned: a negative method is just another unknown one.
    rule = PlanNothing;
    for (const CutRule& r : kCutRules)
      if (r.method == static_cast<uint64_t>(in.cutMethod)) rule = r.plan;
  }
  rule(plan);
  return std::move(plan.blocks());
}

}  // namespace render
}  // namespace kyv

void CZPLIIRenderClass::OutputPrintBlocks(tagPOINT origin, bool last, int16_t copies) {
  if (!m_pOemCfg || !m_pOemPdev) return;
  const tagOEMCFG& cfg = *m_pOemCfg;
  const kyv::render::CopiesInput in{cfg.sFeedModel,    cfg.dwOperationModeAfterPrn, copies,
                                    cfg.sIntervalValue, cfg.bPauseOnCut,             last};
  uint32_t counter = static_cast<uint32_t>(m_pOemPdev->dwPagePrinted);
  const auto blocks = kyv::render::PlanPrintBlocks(in, &counter);
  m_pOemPdev->dwPagePrinted = static_cast<int32_t>(counter);
  LOG_PRINTF(0, LOG_DEBUG, "print blocks: %u, labels printed: %u", static_cast<unsigned>(blocks.size()), counter);
  for (const auto& b : blocks) {
    OutputStartFormatCMD();
    OutputFieldOriginCMD(origin);
    OutputCRCMD();
    OutputRecallGraphicCMD(0, nullptr, nullptr, 1, 1);
    OutputFieldDefineEndCMD();
    OutputCRCMD();
    OutputPrintCMD(b.quantity, b.pauseEvery, b.replicates, b.overridePause, false);
    OutputEndFormatCMD();
  }
}
