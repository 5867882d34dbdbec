// The page image processor: tone tables, conversion to an oriented gray plane,
// rotation, dashing, halftoning and scaling. One instance per page; it owns no
// heap memory, every produced image belongs to the caller.
#pragma once

#include <cstdint>

#include "common/win_types.h"

class CBmpProcessing {
 public:
  CBmpProcessing();
  virtual ~CBmpProcessing();

  // --- Tone, conversion, rotation, dashing (tone.cpp, convert.cpp, rotate.cpp, dash.cpp) ---

  // Brightness shifts every level by its value; contrast scales the distance
  // from 128 (-100 flattens to one level, +100 doubles it). Entries are 0..255.
  void SetLightTable(int brightness, int contrast);
  // Maps one pixel's three bytes in place through the light table; near white
  // (all at least 251) snaps to white and pure black stays black. For a gray
  // pixel pass the same byte three times. The two ints are not consulted.
  int Light(uint8_t& c0, uint8_t& c1, uint8_t& c2, int = 0, int = 0);
  const int16_t* GetLightTable() const { return m_LightTable; }

  // Level curves: index 0-2 address one table, 3 every table 0-2 that has not
  // been built. A built table is frozen for the life of the object.
  void InitColorLevelsData(int index);
  void InitColorLevelsTable(int index);
  void SetColorLevelsData(COLORLEVELSITEM* item, int index);
  // Table 0 tones every pixel the conversion and the scaling produce.
  const uint8_t* GetLevelTable(int index) const { return m_LevelTable[index & 3]; }

  // Turns an 8- or 24-bit image into an 8-bit gray plane in the orientation
  // `orientation` (0 quarter turn counter-clockwise, 1 half turn, 2 quarter
  // turn clockwise, other none), cut to the content box with whole bytes of
  // columns, at most `columnLimit` columns (unsigned: negative = no limit).
  // *rect receives the box, *hdr the result geometry. With *out null the
  // result is malloc'ed (caller frees) and its size stored in *outSize; else
  // *outSize is the caller's capacity. Returns 1, also for an empty page
  // (0 x 0, nothing allocated), and 0 for a buffer that is too small (left
  // untouched) or unusable input. srcSize bounds the rows read; the offsets,
  // levels item and mirror flag are not consulted (table 0 carries the levels).
  int CoverBMP2OutputFormat(const uint8_t* src, uint32_t srcSize, uint8_t** out, uint32_t* outSize,
                            tagBITMAPINFOHEADER* hdr, tagRECT* rect, int orientation, int offX,
                            int offY, COLORLEVELSITEM levels, bool mirror, int brightness,
                            int contrast, int columnLimit, short skipWhite);

  // Turns the image that holds exactly `rect` of a biWidth x biHeight page
  // (angle as above; other angles do nothing and succeed). The result is
  // white-filled, then every pixel copied; *outRect and *hdr describe it.
  // Buffer contract as for the conversion; a caller buffer that is too small
  // gets the needed size in *outSize and false.
  bool RotateImgData(const uint8_t* src, uint32_t srcSize, tagRECT rect, tagBITMAPINFOHEADER* hdr,
                     short angle, uint8_t** out, uint32_t* outSize, tagRECT* outRect);

  // Breaks the black run of `length` 8-bit pixels at `run` into `black`
  // dashes and `white` gaps; the tail after the last whole period stays black.
  int ResetBlackLineData(uint8_t* run, uint32_t length, short black, short white,
                         short bitsPerPixel);

  // --- Halftoning and scaling (dither.cpp, auto_halftone.cpp, shrink.cpp, resample.cpp) ---
  // Sampling rule of GetPixelColorInterpolated. Only nearest and bilinear are
  // built; every kernel method from InterpBSpline on samples bilinearly.
  enum InterpolationMethod {
    InterpDefault = 0,
    InterpNearest = 1,
    InterpBilinear = 2,
    InterpBSpline = 3,
    InterpCubic = 4,
    InterpKeysCubic = 5,
    InterpLanczos = 6,
    InterpBox = 7,
    InterpHermite = 8,
    InterpHamming = 9,
    InterpSinc = 10,
    InterpBlackman = 11,
    InterpBessel = 12,
    InterpGaussian = 13,
    InterpQuadratic = 14,
    InterpMitchell = 15,
    InterpCatrom = 16,
    InterpHanning = 17,
    InterpPower = 18,
  };

  // What a read outside the sampling source yields; 0 and values above 6
  // behave as EdgeColor.
  enum OverflowMethod {
    EdgeColor = 1,       // the caller's colour, else white
    EdgeBackground = 2,  // white with the caller's reserved byte
    EdgeClear = 3,       // as EdgeBackground
    EdgeWrap = 4,        // coordinates wrap around
    EdgeRepeat = 5,      // coordinates clamp to the image
    EdgeMirror = 6,      // coordinates mirror at the edges
  };

  // Area [left, right] x [top, bottom] in source pixel units, y growing
  // downward.
  struct CxRect2 {
    float left;
    float top;
    float right;
    float bottom;

    // The overlap, or all zero when the rectangles are apart; rectangles that
    // only touch overlap with zero extent.
    CxRect2 CrossSection(const CxRect2& other) const;
    float Width() const { return right - left; }
    float Height() const { return bottom - top; }
    float Surface() const { return Width() * Height(); }
  };

  // Two-level reduction of an 8-bit gray plane (0 black, 255 white) by method
  // 0-10; other numbers do nothing. dst has the layout of src (rows x stride)
  // and is pre-filled by the caller: pixels a method leaves undecided, and the
  // row padding, keep that content. Method 2 changes src in place. Decided
  // pixels become 0 (dark) and 255 (light), swapped when invert is set.
  // Returns 1.
  int Dither(int method, uint8_t* src, uint8_t* dst, uint32_t rows, uint32_t width, uint32_t stride,
             uint32_t unused, bool invert);

  // The Halftone setting that asks for AutoHalftone instead of a method of
  // Dither.
  static constexpr int kAutoHalftone = 11;

  // Two-level reduction that thresholds black-and-white content at 128, as
  // method 1 does, and screens the 16 x 16 tiles that hold real gray with a
  // clustered dot (auto_halftone.cpp). src is only read; dst as for Dither,
  // every pixel of the first `width` of each row decided. Returns 1.
  int AutoHalftone(const uint8_t* src, uint8_t* dst, uint32_t rows, uint32_t width, uint32_t stride,
                   bool invert);

  // Threshold per 64 x 64 block from the block's histogram and the whole
  // image's. *out is the caller's destination of stride x height bytes.
  // Returns 0, writing nothing, when a threshold cannot be chosen.
  int AdThresholdImgLocal(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t stride,
                          uint8_t* src, uint32_t size, uint8_t** out, uint32_t* unusedSize, bool invert,
                          bool unusedFlag);

  // Gray level 0-255 separating the two classes of a region's histogram, or
  // -1 for an empty region. criterion 1-4 picks one score, any other value
  // the mean of the four. The row stride is size / height. region: columns
  // [left, right), rows [bottom, top); null means the whole image.
  int OptimalThreshold(const uint8_t* src, uint32_t size, uint32_t width, uint32_t height, long criterion,
                       const tagRECT* region, uint8_t* unusedBuf = nullptr, uint32_t unused1 = 0,
                       uint32_t unused2 = 0, uint32_t unused3 = 0);

  // Box-filter shrink of an 8- or 24-bit image into the caller's buffer *out
  // of outSize bytes; the destination stride is outSize / dstHeight. Each
  // averaged pixel runs through Light (brightness or contrast set) and level
  // table 0 (sLevels other than 0 and 100). The optional second source is
  // averaged the same way into *out2 with cfg2. The region is accepted and not
  // used. Returns 0 with nothing written when a pointer is null or outSize
  // cannot hold the destination rows, else 1.
  int InvoicQIShrinkImg2(uint32_t srcWidth, uint32_t srcHeight, uint32_t srcBits, uint32_t srcStride,
                         uint8_t* src, uint8_t* src2, uint32_t dstWidth, uint32_t dstHeight, uint32_t dstBits,
                         uint8_t** out, uint8_t** out2, uint32_t outSize, tagColorCFG cfg, tagColorCFG cfg2,
                         tagRECT region);

  // Resample to any size by nearest-pixel sampling (growing in both
  // directions) or area averaging (shrinking in at least one), then the tone
  // pipeline of the shrink. *out is the caller's buffer of outSize bytes, the
  // destination stride is outSize / dstHeight, the destination depth is the
  // source depth. Sets the sampling source members. Returns 1; 0 with nothing
  // written when out is null or outSize cannot hold the destination rows.
  int InvoicResampleImg2(uint32_t srcWidth, uint32_t srcHeight, uint32_t srcBits, uint32_t srcStride,
                         uint8_t* src, uint32_t dstWidth, uint32_t dstHeight, uint32_t dstBits, uint8_t** out,
                         uint32_t outSize, tagColorCFG cfg, int unused, tagRECT unusedRect);

  // Sampling of the current source (pixel centres at integer positions).
  // Colours come back packed as blue | green << 8 | red << 16 | reserved << 24;
  // a pixel whose three bytes all exceed 250 reads as white.
  uint32_t GetPixelColorInterpolated(float x, float y, InterpolationMethod method, OverflowMethod edge,
                                     tagRGBQUAD* colour);
  uint32_t GetAreaColorInterpolated(float x, float y, float width, float height, InterpolationMethod method,
                                    OverflowMethod edge, tagRGBQUAD* colour);
  uint32_t GetPixelColorWithOverflow(int x, int y, OverflowMethod edge, tagRGBQUAD* colour);
  void OverflowCoordinates(int& x, int& y, OverflowMethod edge);

 private:
  // Light and level table 0 on one colour, as the shrink and the resample
  // apply them to every averaged or sampled pixel.
  void ToneScaledColor(uint8_t& c0, uint8_t& c1, uint8_t& c2, const tagColorCFG& cfg);
  // ToneScaledColor for a gray pixel (three equal bytes) followed by the gray
  // conversion, for all 256 levels.
  void BuildGrayToneTable(const tagColorCFG& cfg, uint8_t table[256]);

 public:

 private:
  COLORLEVELSITEM m_Levels[4];
  uint8_t m_LevelTable[4][256];
  bool m_LevelReady[4];
  int16_t m_LightTable[256];
  tagBITMAPINFOHEADER m_SrcHeader;
  uint32_t m_SrcStride;
  uint8_t* m_SrcBits;
};
