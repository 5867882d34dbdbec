// Settings that come from the first page header and from the PPD's output
// resolution keyword rather than from user options.
#include "log/joblog.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/raster_fields.h"
#include "settings/initalize_oem_cfg.h"
#include "settings/option_access.h"

namespace {
constexpr long kMinOutputDpi = 50;
constexpr long kMaxOutputDpi = 2400;
}  // namespace

void InitOutputDpi(tagOEMCFG* cfg, const cups_page_header2_t* header) {
  if (!cfg || !header) return;
  const char* text = GetPpdKeywordValue("OutputDPI");
  long dpi = text ? std::strtol(text, nullptr, 10) : 0;
  // Label printers print at 150 to 600 dpi; a value beyond any printer's
  // would wrap in the 16-bit field and could land on a real resolution.
  if (text && (dpi < kMinOutputDpi || dpi > kMaxOutputDpi)) {
    std::fprintf(stderr, "WARNING: The PPD keyword OutputDPI has the value \"%.32s\", which is no printer resolution\n",
                 text);
    dpi = 0;
  }
  cfg->sOutputXDPI = static_cast<int16_t>(dpi);
  cfg->sOutputYDPI = static_cast<int16_t>(dpi);
  LOG_PRINTF(0, LOG_DEBUG, "Init sOutputXDPI: %d, sOutputYDPI: %d", cfg->sOutputXDPI, cfg->sOutputYDPI);
}

void InitPrintMethod(tagOEMCFG* cfg, const cups_page_header2_t* header) {
  if (!cfg || !header) return;
  // The header's text field need not be terminated; compare within it.
  const size_t n = sizeof header->MediaType;
  if (std::strncmp(header->MediaType, "Thermal", n) == 0)
    cfg->sPaperType = 2;
  else if (std::strncmp(header->MediaType, "Direct", n) == 0)
    cfg->sPaperType = 1;
  LOG_PRINTF(0, LOG_DEBUG, "Init sPaperType: %d", cfg->sPaperType);
}

void InitDevmode(_DEVMODE* devmode, const cups_page_header2_t* header) {
  if (!devmode || !header) return;
  std::memset(devmode, 0, sizeof *devmode);
  devmode->dmPrintQuality = static_cast<int16_t>(header->HWResolution[0]);
  devmode->dmYResolution = static_cast<int16_t>(header->HWResolution[1]);
  devmode->dmOrientation = 1;
  devmode->dmCollate = static_cast<int16_t>(RasterFieldValue(header->Collate));
  LOG_PRINTF(0, LOG_DEBUG, "Init dmPrintQuality: %d, dmYResolution: %d", devmode->dmPrintQuality,
             devmode->dmYResolution);
  LOG_PRINTF(0, LOG_DEBUG, "Init dmOrientation: %d", devmode->dmOrientation);
  LOG_PRINTF(0, LOG_DEBUG, "Init dmCollate: %d", devmode->dmCollate);
}

void InitOemPDEV(_OEMPDEV* pdev, const cups_page_header2_t* header) {
  if (!pdev || !header) return;
  pdev->pBufStart = nullptr;
  pdev->bmInfoHeader.biWidth = static_cast<int32_t>(header->cupsWidth);
  pdev->bmInfoHeader.biHeight = static_cast<int32_t>(header->cupsHeight);
  pdev->bmInfoHeader.biBitCount = static_cast<uint16_t>(header->cupsBitsPerPixel);
  pdev->srcGdiInfo.szlPhysSize.cx = static_cast<int32_t>(header->cupsWidth);
  pdev->srcGdiInfo.szlPhysSize.cy = static_cast<int32_t>(header->cupsHeight);
  pdev->srcGdiInfo.ulVertRes = header->cupsHeight;
  pdev->srcGdiInfo.ptlPhysOffset.x = 0;
  pdev->srcGdiInfo.ptlPhysOffset.y = 0;
  // The header's count is any 32-bit value; the record holds 16 bits. A count
  // that wrapped would reach the printer as a negative or a wrong quantity,
  // and 0 is one copy, as the spooler's page accounting has it.
  const uint32_t copies = header->NumCopies == 0 ? 1u : std::min<uint32_t>(header->NumCopies, INT16_MAX);
  pdev->sCurCopies = static_cast<int16_t>(copies);
  pdev->dwPagePrinted = 0;
  pdev->dwCurPageNum = 0;
  LOG_PRINTF(0, LOG_DEBUG, "Init bmInfoHeader.biWidth: %d", pdev->bmInfoHeader.biWidth);
  LOG_PRINTF(0, LOG_DEBUG, "Init bmInfoHeader.biHeight: %d", pdev->bmInfoHeader.biHeight);
  LOG_PRINTF(0, LOG_DEBUG, "Init bmInfoHeader.biBitCount: %d", pdev->bmInfoHeader.biBitCount);
  LOG_PRINTF(0, LOG_DEBUG, "Init sCurCopies: %d", pdev->sCurCopies);
  LOG_PRINTF(0, LOG_DEBUG, "Init dwPagePrinted: %d", pdev->dwPagePrinted);
  LOG_PRINTF(0, LOG_DEBUG, "Init dwCurPageNum: %d", pdev->dwCurPageNum);
  LOG_PRINTF(0, LOG_DEBUG, "Init srcGdiInfo.szlPhysSize.cx: %d", pdev->srcGdiInfo.szlPhysSize.cx);
  LOG_PRINTF(0, LOG_DEBUG, "Init srcGdiInfo.szlPhysSize.cy: %d", pdev->srcGdiInfo.szlPhysSize.cy);
  LOG_PRINTF(0, LOG_DEBUG, "Init srcGdiInfo.ptlPhysOffset.x: %d", pdev->srcGdiInfo.ptlPhysOffset.x);
  LOG_PRINTF(0, LOG_DEBUG, "Init srcGdiInfo.ptlPhysOffset.y: %d", pdev->srcGdiInfo.ptlPhysOffset.y);
  LOG_PRINTF(0, LOG_DEBUG, "Init srcGdiInfo.ulVertRes: %d", pdev->srcGdiInfo.ulVertRes);
}
