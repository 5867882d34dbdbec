/*
 * Tests the tone tables of CBmpProcessing: the light table that SetLightTable builds from
 * brightness and contrast, the per-pixel Light call that applies it, and three level tables that
 * SetColorLevelsData builds from a gamma and input and output ranges. Tables are read back through
 * GetLightTable and GetLevelTable and checked against entries worked out from the settings. The
 * level-table tests also fix the call rules: a table is built once and then frozen, index 3 builds
 * every table not yet built, and a null item changes nothing.
 */
#include <gtest/gtest.h>

#include <climits>

#include "imaging/bmp_processing.h"

namespace {

// Three bytes of one pixel; operator== and operator<< let gtest compare and print it.
struct Pixel {
  uint8_t c0, c1, c2;
  bool operator==(const Pixel& o) const { return c0 == o.c0 && c1 == o.c1 && c2 == o.c2; }
};
std::ostream& operator<<(std::ostream& os, const Pixel& p) {
  return os << '(' << int(p.c0) << ',' << int(p.c1) << ',' << int(p.c2) << ')';
}

// Returns the pixel after Light; since the copy is returned, the tests rely on Light rewriting its
// three byte arguments in place. Every call must return 1.
Pixel ApplyLight(CBmpProcessing& bp, Pixel p) {
  EXPECT_EQ(bp.Light(p.c0, p.c1, p.c2, 0, 0), 1);
  return p;
}

bool IsIdentity(const uint8_t* table) {
  for (int v = 0; v < 256; ++v)
    if (table[v] != v) return false;
  return true;
}

// Defaults give the full 0-255 input and output ranges, so Curve(g) varies only the gamma.
COLORLEVELSITEM Curve(float gamma, uint8_t inLow = 0, uint8_t inHigh = 255, uint8_t outLow = 0,
                      uint8_t outHigh = 255) {
  return {gamma, inLow, inHigh, outLow, outHigh};
}

TEST(LightTable, EntriesFollowBrightnessAndContrast) {
  struct Case { const char* name; int brightness, contrast, index, entry; };
  // Double contrast stretches about 128: 128 + 2*(100 - 128) = 72, and 128 stays put. The INT_MAX
  // and INT_MIN cases check that extreme settings end at 255 and 0.
  const Case kCases[] = {
      {"neutral is identity", 0, 0, 77, 77},
      {"brightness shifts", 10, 0, 100, 110},
      {"brightness clamps at white", 10, 0, 250, 255},
      {"brightness lifts black", 10, 0, 0, 10},
      {"negative brightness clamps at black", -128, 0, 0, 0},
      {"-127.5 truncates toward zero", -128, 0, 128, 0},
      {"just above half rounds up", -128, 0, 129, 1},
      {"no contrast is one level", 0, -100, 0, 128},
      {"no contrast is one level (white)", 0, -100, 255, 128},
      {"double contrast", 0, 100, 100, 72},
      {"double contrast keeps middle", 0, 100, 128, 128},
      {"double contrast clamps", 0, 100, 255, 255},
      {"huge brightness saturates", INT_MAX, 0, 0, 255},
      {"huge negative contrast saturates", 0, INT_MIN, 200, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CBmpProcessing bp;
    bp.SetLightTable(c.brightness, c.contrast);
    EXPECT_EQ(bp.GetLightTable()[c.index], c.entry);
    // For every setting, all 256 entries must stay within 0..255.
    for (int i = 0; i < 256; ++i) {
      ASSERT_GE(bp.GetLightTable()[i], 0);
      ASSERT_LE(bp.GetLightTable()[i], 255);
    }
  }
}

// -100 removes all contrast: each input maps to 128.
TEST(LightTable, ContrastMinus100MakesEveryEntry128) {
  CBmpProcessing bp;
  bp.SetLightTable(0, -100);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(bp.GetLightTable()[i], 128) << i;
}

TEST(Light, SnapsNearWhiteKeepsBlackMapsTheRest) {
  CBmpProcessing bp;
  bp.SetLightTable(10, 0);  // entry v = v + 10, clamped
  struct Case { const char* name; Pixel in, out; };
  // A pixel snaps to white only when all three bytes are at least 251 and stays as is only when
  // all three are 0. Any other pixel maps every byte through the table, zeros included: (0,0,1)
  // becomes (10,10,11).
  const Case kCases[] = {
      {"near white snaps without the table", {251, 252, 253}, {255, 255, 255}},
      {"one byte at 250 is not near white", {250, 255, 255}, {255, 255, 255}},
      {"250 goes through the table", {250, 100, 251}, {255, 110, 255}},
      {"pure black stays", {0, 0, 0}, {0, 0, 0}},
      {"one zero byte is mapped", {0, 0, 1}, {10, 10, 11}},
      {"every byte mapped", {100, 20, 3}, {110, 30, 13}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ApplyLight(bp, c.in), c.out);
  }
}

TEST(Light, NearWhiteSnapsEvenWhenTheTableDarkens) {
  CBmpProcessing bp;
  bp.SetLightTable(-100, 0);
  // The snap comes before the table: 251 gives 255 though the table takes 200 down to 100.
  EXPECT_EQ(ApplyLight(bp, {251, 251, 251}), (Pixel{255, 255, 255}));
  EXPECT_EQ(ApplyLight(bp, {200, 200, 200}), (Pixel{100, 100, 100}));
}

TEST(ColorLevels, ConstructionLeavesIdentityTables) {
  CBmpProcessing bp;
  // Tables 0 to 2 start as identity.
  for (int t = 0; t < 3; ++t) EXPECT_TRUE(IsIdentity(bp.GetLevelTable(t))) << t;
}

TEST(ColorLevels, CurvesGiveKnownEntries) {
  struct Case { const char* name; COLORLEVELSITEM item; int v, entry; };
  // The entries fit 255*((v - inLow)/(inHigh - inLow))^gamma, rounded: gamma 0.5 at 64 gives
  // 127.75 → 128, gamma 2 at 128 gives 64.25 → 64, and range 50-200 at 125 gives 127.5 → 128.
  const Case kCases[] = {
      {"identity 0", Curve(1.0f), 0, 0},
      {"identity 128", Curve(1.0f), 128, 128},
      {"identity 255", Curve(1.0f), 255, 255},
      {"gamma 0.5 lightens", Curve(0.5f), 64, 128},
      {"gamma 0.5 keeps black", Curve(0.5f), 0, 0},
      {"gamma 2 darkens", Curve(2.0f), 128, 64},
      {"gamma 2 keeps black", Curve(2.0f), 0, 0},
      {"gamma 2 keeps white", Curve(2.0f), 255, 255},
      {"input black point", Curve(1.0f, 50, 200), 50, 0},
      {"below input black point", Curve(1.0f, 50, 200), 10, 0},
      {"input white point", Curve(1.0f, 50, 200), 200, 255},
      {"beyond input white point caps", Curve(1.0f, 50, 200), 230, 255},
      {"input range midpoint", Curve(1.0f, 50, 200), 125, 128},
      {"output black point", Curve(1.0f, 0, 255, 20, 230), 0, 20},
      {"output white point", Curve(1.0f, 0, 255, 20, 230), 255, 230},
      {"inverted output range", Curve(1.0f, 0, 255, 255, 0), 0, 255},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CBmpProcessing bp;
    COLORLEVELSITEM item = c.item;
    bp.SetColorLevelsData(&item, 0);
    EXPECT_EQ(bp.GetLevelTable(0)[c.v], c.entry);
    // Building table 0 leaves table 1 as it was.
    EXPECT_TRUE(IsIdentity(bp.GetLevelTable(1)));
  }
}

TEST(ColorLevels, IdentityItemGivesIdentityTable) {
  CBmpProcessing bp;
  COLORLEVELSITEM item = Curve(1.0f);
  bp.SetColorLevelsData(&item, 2);
  EXPECT_TRUE(IsIdentity(bp.GetLevelTable(2)));
}

TEST(ColorLevels, InputRangeClampsBothEnds) {
  CBmpProcessing bp;
  COLORLEVELSITEM item = Curve(1.0f, 50, 200, 20, 230);
  bp.SetColorLevelsData(&item, 0);
  const uint8_t* t = bp.GetLevelTable(0);
  for (int v = 0; v <= 50; ++v) EXPECT_EQ(t[v], 20) << v;
  for (int v = 200; v <= 255; ++v) EXPECT_EQ(t[v], 230) << v;
  // Between the two clamped ends the table never falls.
  for (int v = 1; v <= 255; ++v) EXPECT_GE(t[v], t[v - 1]) << v;
}

TEST(ColorLevels, BuiltTablesAreFrozen) {
  CBmpProcessing bp;
  COLORLEVELSITEM dark = Curve(2.0f), light = Curve(0.5f);
  bp.SetColorLevelsData(&dark, 0);
  // The second call is ignored: table 0 keeps gamma 2.
  bp.SetColorLevelsData(&light, 0);
  EXPECT_EQ(bp.GetLevelTable(0)[128], 64);
  bp.InitColorLevelsData(0);  // a reset does not reach a built table either
  EXPECT_EQ(bp.GetLevelTable(0)[128], 64);
}

TEST(ColorLevels, IndexThreeBuildsEveryUnbuiltTable) {
  CBmpProcessing bp;
  COLORLEVELSITEM own = Curve(0.5f), all = Curve(2.0f), late = Curve(0.5f);
  bp.SetColorLevelsData(&own, 0);
  // Index 3 builds tables 1 and 2, which were unbuilt, and skips table 0, which already was.
  bp.SetColorLevelsData(&all, 3);
  EXPECT_EQ(bp.GetLevelTable(0)[64], 128) << "table 0 kept its own curve";
  EXPECT_EQ(bp.GetLevelTable(1)[128], 64);
  EXPECT_EQ(bp.GetLevelTable(2)[128], 64);
  bp.SetColorLevelsData(&late, 1);
  EXPECT_EQ(bp.GetLevelTable(1)[128], 64) << "table 1 was frozen by index 3";
}

TEST(ColorLevels, OddCurvesStayDefined) {
  // Curves the renderer never sends: an empty or inverted input range, gamma
  // zero or negative. Each must give some byte table without undefined
  // arithmetic (the sanitizer build checks the conversions).
  const COLORLEVELSITEM kOdd[] = {Curve(1.0f, 100, 100), Curve(1.0f, 200, 50), Curve(0.0f),
                                  Curve(-1.0f), Curve(1e30f)};
  for (const auto& c : kOdd) {
    CBmpProcessing bp;
    COLORLEVELSITEM item = c;
    bp.SetColorLevelsData(&item, 0);
    // Whatever else such a curve does, 255 must map to 255.
    EXPECT_EQ(bp.GetLevelTable(0)[255], 255);
  }
}

TEST(ColorLevels, NullItemIsIgnored) {
  CBmpProcessing bp;
  // A null item builds nothing, so table 0 stays open for the next call.
  bp.SetColorLevelsData(nullptr, 0);
  COLORLEVELSITEM item = Curve(2.0f);
  bp.SetColorLevelsData(&item, 0);
  EXPECT_EQ(bp.GetLevelTable(0)[128], 64) << "the null item must not have frozen table 0";
}

}  // namespace
