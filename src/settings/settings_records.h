// The three settings records every stage of the page pipeline reads. They
// are plain data, zero until the first page; the driver fills them once and
// the renderer reaches them only through the addresses it was handed.
#pragma once

#include <cstdint>

#include "common/win_types.h"

struct tagOEMCFG {
  int64_t sHrzDir;
  int64_t sVtcDir;
  int64_t sHrzOffset;
  int64_t sVtcOffset;
  int64_t sDensity;
  int64_t sRotation;
  int16_t sMirror;
  int32_t bNegative;
  int64_t dwOperationAfterPrn;
  int64_t dwOperationModeAfterPrn;
  int32_t nBrightness;
  int32_t nContrast;
  int16_t sPaperType;
  int16_t sLabelType;
  int16_t GAPHeight;
  int16_t GAPOffset;
  int16_t sGapHeightCopy;
  int16_t sGapOffsetCopy;
  int16_t sIntervalValue;
  int16_t sFeedLen;
  int16_t sHalftoneMethod;
  int16_t sCopies;
  int16_t sRotate90;
  int16_t sIsLineImaginary;
  int16_t sMinImaginaryLineLen;
  int16_t sBlackInterval;
  int16_t sWhiteInterval;
  int16_t sFeedModel;
  int32_t nColorLevelsAdj;
  int32_t nBackfeedMode;
  int32_t nBackfeedPercent;
  uint8_t bPauseOnCut;
  int16_t sMaxOutputWidth;
  int16_t sOutputXDPI;
  int16_t sOutputYDPI;
  int16_t dwStartOffsetValue;
  int16_t dwEndOffsetValue;
  int32_t nGraphicDataFormat;
  uint8_t bDensityDefault;
  int16_t sPaperMode;
  int32_t nPrintSpeed;
  int16_t sAutoRotate90;
  int16_t sSavePaper;
  int16_t PdfPreprocess;
  int16_t dwFixedHeight;
  int16_t nBackfeedRate;
  int16_t sApSignal;
  int16_t sStartSignal;
  int16_t sReprint;
  int16_t sRibbonLow;
  bool bUseRTC;
};

struct _DEVMODE {
  int16_t dmOrientation;
  int16_t dmPrintQuality;  // horizontal raster resolution, dpi
  int16_t dmYResolution;   // vertical raster resolution, dpi
  int16_t dmCollate;
};

struct tagSIZEL {
  int32_t cx;
  int32_t cy;
};

struct GDIINFO {
  uint32_t ulVertRes;
  tagPOINT ptlPhysOffset;
  tagSIZEL szlPhysSize;
};

struct _OEMPDEV {
  uint8_t* pBufStart;  // always null: pages reach the renderer as PageImage values
  uint32_t dwBufSize;  // always 0, as pBufStart is null
  tagBITMAPINFOHEADER bmInfoHeader;
  GDIINFO srcGdiInfo;
  int32_t dwCurPageNum;
  int16_t sCurCopies;
  int32_t dwPagePrinted;  // labels printed so far in the job
  int32_t dwLabelWidth;
};
