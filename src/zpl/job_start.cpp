#include "zpl/zplii_render.h"

// One format that sets up the printer for the whole job and, unless told
// otherwise, saves it there; held until the first page that is sent
// (zplii_render.h).
// Mirror, reverse and orientation stay off: the page image carries them.
// Width and length are per page, so none is written here.
bool CZPLIIRenderClass::StartDocCMD() {
  if (m_pOemCfg == nullptr) return false;
  const tagOEMCFG& cfg = *m_pOemCfg;
  m_jobStart.clear();
  m_jobStartHeld = true;

  if (cfg.bUseRTC) OutputRtcCMD();
  OutputStartFormatCMD();
  OutputZPLModeCMD(2);
  OutputSetResolutionCMD();
  OutputSpeedMD(cfg.nPrintSpeed, cfg.nBackfeedRate);
  OutputClsBmpCMD(true);
  OutputMirrorImgCMD(false);
  OutputMediaTrackingCMD();
  OutputLabelHomeCMD(tagPOINT{0, 0});
  OutputReversePrintCMD(false);
  OutputPaperTypeCmd(cfg.sPaperType);
  OutputPrnOrientation(0);
  OutputPrintModeCMD();
  OutputReprintAfterErrorCMD(false);
  OutputBackFeedCMD(cfg.nBackfeedMode, cfg.nBackfeedPercent);
  if (cfg.sApSignal != -1) OutputGPIOCMD();
  if (m_savesSettings) OutputSaveCurrentSettingCMD();
  // Density 1000 in the options means "keep the printer's own darkness".
  if (cfg.bDensityDefault == 0) {
    OutputABSDensityCMD(static_cast<int32_t>(cfg.sDensity));
    OutputCRCMD();
  }
  OutputEndFormatCMD();
  return false;
}
