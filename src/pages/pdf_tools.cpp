// The PDF tools' command lines and the readers of what pdfinfo prints. The
// tools run without a shell (tool_run.h), so the file name and the page
// numbers are only ever arguments.
#include "pages/pdf_tools.h"

#include <cstdlib>
#include <cstring>

namespace {

// Each line of the text, in order.
template <typename Visit>
void ForEachLine(const std::string& text, Visit visit) {
  size_t at = 0;
  while (at < text.size()) {
    size_t eol = text.find('\n', at);
    if (eol == std::string::npos) eol = text.size();
    size_t end = eol;
    if (end > at && text[end - 1] == '\r') --end;
    visit(text.substr(at, end - at));
    at = eol + 1;
  }
}

// Skips blanks; true when p is not at the end afterwards.
bool SkipBlanks(const std::string& s, size_t* p) {
  while (*p < s.size() && s[*p] == ' ') ++*p;
  return *p < s.size();
}

// An unsigned decimal number below 2^32 at *p.
bool ReadUnsigned(const std::string& s, size_t* p, unsigned long long* value) {
  const size_t start = *p;
  unsigned long long v = 0;
  while (*p < s.size() && s[*p] >= '0' && s[*p] <= '9') {
    v = v * 10 + static_cast<unsigned>(s[*p] - '0');
    if (v > 0xFFFFFFFFull) return false;
    ++*p;
  }
  *value = v;
  return *p > start;
}

// A plain decimal number as pdfinfo prints box coordinates ("-12.50").
bool ReadNumber(const std::string& s, size_t* p, double* value) {
  SkipBlanks(s, p);
  const size_t start = *p;
  if (*p < s.size() && s[*p] == '-') ++*p;
  size_t digits = 0;
  while (*p < s.size() && ((s[*p] >= '0' && s[*p] <= '9') || s[*p] == '.')) {
    ++*p;
    ++digits;
  }
  if (digits == 0 || digits > 24) return false;
  *value = std::strtod(s.substr(start, *p - start).c_str(), nullptr);
  return true;
}

// "Page <blanks> <n> <key>" at the start of line; *p after the key.
bool PageLine(const std::string& line, unsigned page, const char* key, size_t* p) {
  if (line.compare(0, 4, "Page") != 0) return false;
  *p = 4;
  if (!SkipBlanks(line, p)) return false;
  unsigned long long n = 0;
  if (!ReadUnsigned(line, p, &n) || n != page) return false;
  SkipBlanks(line, p);
  const size_t keyLength = std::strlen(key);
  if (line.compare(*p, keyLength, key) != 0) return false;
  *p += keyLength;
  return true;
}

bool ReadBox(const std::string& line, size_t p, double box[4]) {
  for (int i = 0; i < 4; ++i)
    if (!ReadNumber(line, &p, &box[i])) return false;
  return !SkipBlanks(line, &p);
}

}  // namespace

std::vector<std::string> PdftoppmCmd(const std::string& pdfPath, unsigned page, uint32_t width, uint32_t height,
                                     int rotation) {
  const bool across = rotation == 90 || rotation == 270;
  const std::string p = std::to_string(page);
  return {"pdftoppm", "-q", "-aa", "no", "-aaVector", "no", "-cropbox", "-f", p, "-l", p,
          "-scale-to-x", std::to_string(across ? height : width),
          "-scale-to-y", std::to_string(across ? width : height), pdfPath};
}

std::optional<unsigned> ParsePdfPageCount(const std::string& text) {
  // The document's own strings (title, author) come first in the listing and
  // may hold line breaks; the last "Pages:" line is the tool's own.
  std::optional<unsigned> pages;
  ForEachLine(text, [&](const std::string& line) {
    if (line.compare(0, 6, "Pages:") != 0) return;
    size_t p = 6;
    unsigned long long v = 0;
    SkipBlanks(line, &p);
    if (ReadUnsigned(line, &p, &v) && !SkipBlanks(line, &p) && v > 0)
      pages = static_cast<unsigned>(v);
    else
      pages.reset();
  });
  return pages;
}

std::optional<PdfPageGeometry> ParsePdfPageGeometry(const std::string& text, unsigned page) {
  PdfPageGeometry g;
  bool media = false, crop = false, rot = false, bad = false;
  ForEachLine(text, [&](const std::string& line) {
    size_t p = 0;
    if (PageLine(line, page, "MediaBox:", &p)) {
      media = ReadBox(line, p, g.media);
      bad = bad || !media;
    } else if (PageLine(line, page, "CropBox:", &p)) {
      crop = ReadBox(line, p, g.crop);
      bad = bad || !crop;
    } else if (PageLine(line, page, "rot:", &p)) {
      unsigned long long r = 0;
      SkipBlanks(line, &p);
      rot = ReadUnsigned(line, &p, &r) && !SkipBlanks(line, &p) && r % 90 == 0 && r < 360;
      g.rotation = static_cast<int>(r);
    }
  });
  // A later good line does not make up for a malformed one: some text of
  // the document's may then be posing as the tool's.
  if (bad || !media || !crop || !rot || g.width() <= 0 || g.height() <= 0) return std::nullopt;
  return g;
}
