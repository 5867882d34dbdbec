// Byte-exact oracle for speed work on the page pipeline: runs the renderer on
// a broad set of pages and settings (and the image processor's scaling,
// conversion and halftoning directly, with the tone settings the renderer
// never passes) and prints one hash per case. A change meant only to make
// things faster must leave every line identical:
//
//   render_oracle > before.txt   ...change...   render_oracle | diff before.txt -
//
// or `render_oracle --check before.txt`, which prints the cases that differ
// and exits 1 when any does; `--plain` before either runs every kernel in
// its form without vector instructions beyond the baseline, which must give
// the same lines. `render_oracle --page DPI N [HALFTONE]` renders
// only the benchmark's label page, N times, for a profiler (the Halftone
// setting defaults to 1, the threshold; 11 is Automatic).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/cpu_features.h"
#include "common/win_types.h"
#include "imaging/bmp_processing.h"
#include "label_picture.h"
#include "zpl/zplii_render.h"
#include "render_job.h"

namespace {

struct Hash {
  uint64_t h = 1469598103934665603ull;
  uint64_t n = 0;
  void Add(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    n += size;
  }
};

// A 24-bit or 8-bit gray page, rows padded to 4 bytes.
struct Page {
  uint32_t w = 0, h = 0, dpi = 203;
  uint16_t bits = 24;
  std::vector<uint8_t> px;  // stride x h
  uint32_t Stride() const { return BitmapStride(w, bits); }
};

Page LabelPage(uint32_t dpi) {
  Page p;
  p.w = 4 * dpi;
  p.h = 6 * dpi;
  p.dpi = dpi;
  const kyv::fixture::LabelPicture label(p.w, p.h, dpi);
  p.px.assign(static_cast<size_t>(p.Stride()) * p.h, 0xA5);  // padding is not white on purpose
  for (uint32_t y = 0; y < p.h; ++y)
    std::memcpy(&p.px[static_cast<size_t>(y) * p.Stride()], &label.pixels()[static_cast<size_t>(y) * p.w * 3], p.w * 3);
  return p;
}

uint32_t g_seed = 12345;
uint32_t Next() {
  g_seed = g_seed * 1103515245u + 12345u;
  return g_seed >> 8;
}

// kind 0: noise of every level; 1: noise near white and near black;
// 2: gray ramps with tinted channels and black strokes.
Page SyntheticPage(uint32_t w, uint32_t h, uint32_t dpi, int kind) {
  Page p;
  p.w = w;
  p.h = h;
  p.dpi = dpi;
  p.px.assign(static_cast<size_t>(p.Stride()) * h, 0x5A);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* q = &p.px[static_cast<size_t>(y) * p.Stride() + 3 * x];
      if (kind == 0) {
        q[0] = static_cast<uint8_t>(Next());
        q[1] = static_cast<uint8_t>(Next());
        q[2] = static_cast<uint8_t>(Next());
      } else if (kind == 1) {
        const uint32_t r = Next();
        const uint8_t base = (r & 1) ? static_cast<uint8_t>(245 + (r >> 1) % 11) : static_cast<uint8_t>((r >> 1) % 6);
        q[0] = base;
        q[1] = static_cast<uint8_t>((r & 2) ? base : 255 - base);
        q[2] = base;
        if ((r >> 8) % 5 == 0) q[0] = q[1] = q[2] = 255;
        if ((r >> 8) % 7 == 0) q[0] = q[1] = q[2] = 0;
      } else {
        const uint8_t v = static_cast<uint8_t>((x * 255) / (w ? w : 1));
        q[0] = v;
        q[1] = static_cast<uint8_t>((y * 255) / (h ? h : 1));
        q[2] = static_cast<uint8_t>(v / 2 + 64);
        if (x % 37 < 2 || y % 53 < 3) q[0] = q[1] = q[2] = 0;
        if (x < w / 10 || y < h / 12) q[0] = q[1] = q[2] = 255;
      }
    }
  return p;
}

// One channel of a page as an 8-bit plane, rows padded to 4 bytes.
std::vector<uint8_t> Channel(const Page& p, int channel, uint8_t padding = 0x33) {
  const uint32_t stride = BitmapStride(p.w, 8);
  std::vector<uint8_t> plane(static_cast<size_t>(stride) * p.h, padding);
  for (uint32_t y = 0; y < p.h; ++y)
    for (uint32_t x = 0; x < p.w; ++x)
      plane[static_cast<size_t>(y) * stride + x] = p.px[static_cast<size_t>(y) * p.Stride() + 3 * x + channel];
  return plane;
}

// The gray page that a page of three equal bytes per pixel stands for; the
// renderer must make the same label of both.
Page GrayOf(const Page& p) {
  Page g = p;
  g.bits = 8;
  g.px = Channel(p, 0, 0xA5);
  return g;
}

// A page of three equal bytes: the green channel of a synthetic page.
Page Widened(const Page& p) {
  Page c = p;
  for (uint32_t y = 0; y < p.h; ++y)
    for (uint32_t x = 0; x < p.w; ++x) {
      uint8_t* q = &c.px[static_cast<size_t>(y) * p.Stride() + 3 * x];
      q[0] = q[2] = q[1];
    }
  return c;
}

struct Settings {
  int method = 1;
  int paperMode = 0;
  int brightness = 0, contrast = 0, levels = 100;
  int mirror = 0;
  int orientation = 1, rotate90 = 0;
  int64_t rotation = 1;
  int dashing = 0;
  int savePaper = 0;
  int offsetMm = 0;
  int autoRotate = 0;
  int hex = 0;
  int maxWidth = 104;
  int printerDpi = 203;
};

std::string Name(const Settings& s) {
  char buf[200];
  std::snprintf(buf, sizeof buf, "m%d pm%d b%d c%d l%d mir%d o%d r90%d rot%lld dash%d sp%d off%d ar%d hex%d mw%d pd%d",
                s.method, s.paperMode, s.brightness, s.contrast, s.levels, s.mirror, s.orientation, s.rotate90,
                static_cast<long long>(s.rotation), s.dashing, s.savePaper, s.offsetMm, s.autoRotate, s.hex,
                s.maxWidth, s.printerDpi);
  return buf;
}

Hash Render(const Page& page, const Settings& s) {
  tagOEMCFG cfg{};
  _DEVMODE dev{};
  _OEMPDEV pdev{};
  CZPLIIRenderClass render;
  Hash hash;
  cfg.sOutputXDPI = cfg.sOutputYDPI = static_cast<int16_t>(s.printerDpi);
  cfg.sHalftoneMethod = static_cast<int16_t>(s.method);
  cfg.nColorLevelsAdj = s.levels;
  cfg.nBrightness = s.brightness;
  cfg.nContrast = s.contrast;
  cfg.sMaxOutputWidth = static_cast<int16_t>(s.maxWidth);
  cfg.sIntervalValue = 1;
  cfg.sHrzDir = cfg.sVtcDir = s.offsetMm ? 0 : 2;
  cfg.sHrzOffset = cfg.sVtcOffset = s.offsetMm;
  cfg.sPaperMode = static_cast<int16_t>(s.paperMode);
  cfg.sMirror = static_cast<int16_t>(s.mirror);
  cfg.sRotate90 = static_cast<int16_t>(s.rotate90);
  cfg.sRotation = s.rotation;
  cfg.sSavePaper = static_cast<int16_t>(s.savePaper);
  cfg.sAutoRotate90 = static_cast<int16_t>(s.autoRotate);
  cfg.nGraphicDataFormat = s.hex ? 1 : 0;
  if (s.dashing) {
    cfg.sIsLineImaginary = 1;
    cfg.sMinImaginaryLineLen = 5;
    cfg.sBlackInterval = 2;
    cfg.sWhiteInterval = 1;
  }
  dev.dmOrientation = static_cast<int16_t>(s.orientation);
  dev.dmPrintQuality = dev.dmYResolution = static_cast<int16_t>(page.dpi);
  pdev.sCurCopies = 2;
  render.SetOemCfgPointer(&cfg);
  render.SetDevModePointer(&dev);
  render.SetOemPdevPointer(&pdev);
  render.SetOutputSink([&hash](const void* data, size_t size) {
    hash.Add(data, size);
    return size;
  });
  render.TransCommand(CopyPage(page.px.data(), page.w, page.h, page.dpi, page.bits), false);
  return hash;
}

using Results = std::vector<std::pair<std::string, Hash>>;

void RenderCases(Results& out) {
  struct Named {
    std::string name;
    Page page;
  };
  std::vector<Named> labels;
  for (uint32_t dpi : {203u, 300u, 600u, 150u}) labels.push_back({"label" + std::to_string(dpi), LabelPage(dpi)});

  std::vector<Settings> variants;
  {
    Settings s;
    variants.push_back(s);
    s.paperMode = 1;
    variants.push_back(s);
    Settings t;
    t.brightness = 20;
    t.contrast = -30;
    t.levels = 150;
    variants.push_back(t);
    t.paperMode = 1;
    t.levels = 60;
    t.brightness = -15;
    t.contrast = 40;
    variants.push_back(t);
    Settings m;
    m.mirror = 1;
    m.dashing = 1;
    variants.push_back(m);
    m.paperMode = 1;
    m.offsetMm = 3;
    variants.push_back(m);
    Settings r;
    r.orientation = 2;  // code 0: quarter turn
    r.savePaper = 1;
    variants.push_back(r);
    r.orientation = 1;
    r.rotate90 = 1;
    r.rotation = 0;  // code 2
    r.savePaper = 0;
    r.hex = 1;
    variants.push_back(r);
    Settings h;
    h.rotate90 = 1;  // code 0 from device 1
    h.dashing = 1;
    h.paperMode = 1;
    h.levels = 130;
    variants.push_back(h);
  }
  // The label pages are gray: each also goes in as 8-bit gray and must give
  // the lines of its 24-bit form.
  for (size_t i = 0, n = labels.size(); i < n; ++i) labels.push_back({"gray8 " + labels[i].name, GrayOf(labels[i].page)});
  for (const auto& l : labels)
    for (int method = 1; method <= 11; ++method)
      for (size_t v = 0; v < variants.size(); ++v) {
        // The rarer variants once per method is enough on the larger pages.
        if (l.page.dpi == 600 && v % 3 != 0 && method != 1) continue;
        if (l.page.bits == 8 && method != 1 && method != 3 && method != 11 && v % 3 != 0) continue;
        Settings s = variants[v];
        s.method = method;
        out.push_back({l.name + " " + Name(s), Render(l.page, s)});
      }

  // Synthetic pages: odd sizes (row padding), every resolution path, auto
  // rotation, the fit to the printable width.
  struct Synthetic {
    const char* name;
    uint32_t w, h, dpi;
    int kind;
  };
  const Synthetic pages[] = {
      {"noise", 401, 299, 203, 0},   {"noise", 403, 297, 300, 0},  {"noise", 301, 202, 150, 0},
      {"noise", 1203, 905, 600, 0},  {"edges", 402, 301, 203, 1},  {"edges", 405, 313, 300, 1},
      {"edges", 299, 201, 150, 1},   {"ramp", 413, 617, 203, 2},   {"ramp", 611, 917, 300, 2},
      {"ramp", 301, 451, 150, 2},    {"ramp", 1201, 1803, 600, 2}, {"wide", 1500, 300, 203, 2},
      {"tall", 301, 803, 203, 2},    {"fit", 1001, 1401, 203, 2},  {"fitnoise", 913, 600, 203, 0},
      {"ramp", 417, 613, 100, 2},    {"ramp", 411, 609, 240, 2},
  };
  for (const auto& sp : pages) {
    const Page page = SyntheticPage(sp.w, sp.h, sp.dpi, sp.kind);
    const std::string base = std::string(sp.name) + std::to_string(sp.w) + "x" + std::to_string(sp.h) + "@" +
                             std::to_string(sp.dpi);
    for (int method = 0; method <= 12; ++method)
      for (size_t v = 0; v < variants.size(); ++v) {
        Settings s = variants[v];
        s.method = method;
        s.autoRotate = (v % 2) ? 2 : 0;
        if (v == 5) s.autoRotate = 1;
        if (v == 7) s.maxWidth = 0;
        if (v == 8) s.printerDpi = 300;
        out.push_back({base + " " + Name(s), Render(page, s)});
      }
  }

  // Gray pages through every resolution path, the turns and the fit: each
  // as three equal bytes and as 8-bit gray, which must give the same lines.
  const Synthetic grays[] = {
      {"noise", 401, 299, 203, 0}, {"edges", 405, 313, 300, 1}, {"ramp", 413, 617, 203, 2},
      {"ramp", 301, 451, 150, 2},  {"ramp", 611, 917, 600, 2},  {"fit", 1001, 1401, 203, 2},
  };
  for (const auto& sp : grays) {
    const Page wide = Widened(SyntheticPage(sp.w, sp.h, sp.dpi, sp.kind));
    const Page gray = GrayOf(wide);
    const std::string base = std::string(sp.name) + std::to_string(sp.w) + "x" + std::to_string(sp.h) + "@" +
                             std::to_string(sp.dpi);
    for (int method : {1, 3, 9, 11})
      for (size_t v = 0; v < variants.size(); ++v) {
        Settings s = variants[v];
        s.method = method;
        s.autoRotate = (v % 2) ? 2 : 0;
        if (v == 7) s.maxWidth = 0;
        if (v == 8) s.printerDpi = 300;
        out.push_back({"widened " + base + " " + Name(s), Render(wide, s)});
        out.push_back({"gray8 " + base + " " + Name(s), Render(gray, s)});
      }
  }
}

// The image processor's own entries, with the settings the renderer does not use.
void LibraryCases(Results& out) {
  const tagColorCFG tones[] = {{0, 0, 0, 0, 0}, {0, 0, 100, 0, 0}, {25, -40, 0, 0, 0}, {-30, 60, 140, 0, 0},
                               {0, 0, 70, 0, 0}};
  struct Geometry {
    uint32_t sw, sh, dw, dh;
  };
  const Geometry shrinks[] = {{403, 297, 271, 200}, {1203, 905, 407, 306}, {400, 300, 133, 299}, {97, 61, 96, 7}};
  const Geometry resamples[] = {{301, 202, 407, 273}, {301, 202, 200, 300}, {301, 202, 500, 150}, {97, 61, 40, 30},
                                {50, 40, 51, 41},     {301, 202, 120, 90}};
  for (int kind = 0; kind < 3; ++kind)
    for (uint32_t bits : {8u, 24u})
      for (size_t t = 0; t < sizeof tones / sizeof tones[0]; ++t) {
        for (int op = 0; op < 2; ++op) {
          const Geometry* gs = op == 0 ? shrinks : resamples;
          const size_t n = op == 0 ? sizeof shrinks / sizeof shrinks[0] : sizeof resamples / sizeof resamples[0];
          for (size_t gi = 0; gi < n; ++gi) {
            const Geometry g = gs[gi];
            const Page src24 = SyntheticPage(g.sw, g.sh, 203, kind);
            std::vector<uint8_t> src = bits == 24 ? src24.px : Channel(src24, 1);
            const uint32_t srcStride = BitmapStride(g.sw, bits);
            for (uint32_t dstBits : {8u, 24u}) {
              if (op == 1 && dstBits != bits) continue;  // the resample keeps the depth
              const uint32_t dstStride = BitmapStride(g.dw, dstBits);
              std::vector<uint8_t> dst(static_cast<size_t>(dstStride) * g.dh, 0x77);
              uint8_t* o = dst.data();
              CBmpProcessing proc;
              proc.SetLightTable(tones[t].sBrightness, tones[t].sContrast);
              COLORLEVELSITEM lv{tones[t].sLevels ? tones[t].sLevels / 100.0f : 1.0f, 0, 255, 0, 255};
              proc.SetColorLevelsData(&lv, 0);
              if (op == 0)
                proc.InvoicQIShrinkImg2(g.sw, g.sh, bits, srcStride, src.data(), nullptr, g.dw, g.dh, dstBits, &o,
                                        nullptr, static_cast<uint32_t>(dst.size()), tones[t], tones[t], tagRECT{});
              else
                proc.InvoicResampleImg2(g.sw, g.sh, bits, srcStride, src.data(), g.dw, g.dh, dstBits, &o,
                                        static_cast<uint32_t>(dst.size()), tones[t], 0, tagRECT{});
              Hash hsh;
              hsh.Add(dst.data(), dst.size());
              char name[160];
              std::snprintf(name, sizeof name, "%s k%d %ux%u->%ux%u %u->%u tone%zu", op == 0 ? "shrink" : "resample",
                            kind, g.sw, g.sh, g.dw, g.dh, bits, dstBits, t);
              out.push_back({name, hsh});
            }
          }
        }
      }

  // Conversion of 8- and 24-bit images, every orientation, column limits,
  // skip-white on and off, tones on and off.
  for (int kind = 0; kind < 3; ++kind)
    for (uint32_t bits : {8u, 24u})
      for (int orient = 0; orient <= 3; ++orient)
        for (int limit : {-1, 150, 10000})
          for (short skip : {short{0}, short{1}})
            for (int tone = 0; tone < 2; ++tone) {
              const uint32_t w = 301, h = 203;
              const Page src24 = SyntheticPage(w, h, 203, kind);
              const std::vector<uint8_t> src = bits == 24 ? src24.px : Channel(src24, 0);
              CBmpProcessing proc;
              COLORLEVELSITEM lv{tone ? 1.6f : 1.0f, 0, 255, 0, 255};
              if (tone) {
                proc.SetColorLevelsData(&lv, 0);
                proc.SetLightTable(15, -20);
              }
              tagBITMAPINFOHEADER hdr{};
              hdr.biWidth = static_cast<int32_t>(w);
              hdr.biHeight = static_cast<int32_t>(h);
              hdr.biBitCount = static_cast<uint16_t>(bits);
              tagRECT rect{};
              uint8_t* o = nullptr;
              uint32_t olen = 0;
              const int ok = proc.CoverBMP2OutputFormat(src.data(), static_cast<uint32_t>(src.size()), &o, &olen, &hdr,
                                                        &rect, orient, 0, 0, lv, false, tone ? 15 : 0,
                                                        tone ? -20 : 0, limit, skip);
              Hash hsh;
              hsh.Add(&ok, sizeof ok);
              hsh.Add(&rect, sizeof rect);
              hsh.Add(&hdr.biWidth, sizeof hdr.biWidth);
              hsh.Add(&hdr.biHeight, sizeof hdr.biHeight);
              if (o) hsh.Add(o, olen);
              std::free(o);
              char name[160];
              std::snprintf(name, sizeof name, "convert k%d %u o%d lim%d skip%d tone%d", kind, bits, orient, limit,
                            skip, tone);
              out.push_back({name, hsh});
            }

  // Halftoning straight on gray planes, inverted and not.
  for (int kind = 0; kind < 3; ++kind)
    for (int method = 0; method <= 12; ++method)
      for (bool invert : {false, true}) {
        const uint32_t w = 333, h = 251, stride = BitmapStride(w, 8);
        const Page src24 = SyntheticPage(w, h, 203, kind);
        std::vector<uint8_t> src = Channel(src24, 2), dst(src.size(), 0x99);
        CBmpProcessing proc;
        proc.Dither(method, src.data(), dst.data(), h, w, stride, 0, invert);
        Hash hsh;
        hsh.Add(dst.data(), dst.size());
        char name[80];
        std::snprintf(name, sizeof name, "dither k%d m%d inv%d", kind, method, invert ? 1 : 0);
        out.push_back({name, hsh});
      }
}

}  // namespace

int main(int argc, char** argv) {
  // `--plain` first: every kernel in its form without vector instructions
  // beyond the baseline, which must give the same lines.
  if (argc >= 2 && std::strcmp(argv[1], "--plain") == 0) {
    kyv::LimitVectorKernels(kyv::VectorLevel::kBaseline);
    --argc;
    ++argv;
  }
  // `--page DPI N [HALFTONE]`: only the benchmark's label page, N times, for a profiler.
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "--page") == 0) {
    const Page page = LabelPage(static_cast<uint32_t>(std::atoi(argv[2])));
    Settings s;
    if (argc == 5) s.method = std::atoi(argv[4]);
    Hash h;
    for (int i = std::atoi(argv[3]); i > 0; --i) h = Render(page, s);
    std::printf("%016llx %llu\n", static_cast<unsigned long long>(h.h), static_cast<unsigned long long>(h.n));
    return 0;
  }
  Results results;
  LibraryCases(results);
  RenderCases(results);
  if (argc == 3 && std::strcmp(argv[1], "--check") == 0) {
    std::FILE* f = std::fopen(argv[2], "r");
    if (!f) {
      std::perror(argv[2]);
      return 2;
    }
    std::map<std::string, std::string> golden;
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
      std::string s(line);
      while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
      const size_t bar = s.rfind(" = ");
      if (bar != std::string::npos) golden[s.substr(0, bar)] = s.substr(bar + 3);
    }
    std::fclose(f);
    int bad = 0;
    for (const auto& [name, h] : results) {
      char v[64];
      std::snprintf(v, sizeof v, "%016llx %llu", static_cast<unsigned long long>(h.h),
                    static_cast<unsigned long long>(h.n));
      const auto it = golden.find(name);
      if (it == golden.end() || it->second != v) {
        std::printf("MISMATCH %s: %s, expected %s\n", name.c_str(), v,
                    it == golden.end() ? "(none)" : it->second.c_str());
        ++bad;
      }
    }
    std::printf("%zu cases, %d mismatches\n", results.size(), bad);
    return bad ? 1 : 0;
  }
  for (const auto& [name, h] : results)
    std::printf("%s = %016llx %llu\n", name.c_str(), static_cast<unsigned long long>(h.h),
                static_cast<unsigned long long>(h.n));
  return 0;
}
