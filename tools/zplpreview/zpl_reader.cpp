#include "zpl_reader.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace kyv {
namespace zplreader {

namespace {

// Printers take positions and sizes up to this many dots.
constexpr long kMaxDots = 32000;
constexpr long kMaxQuantity = 99999999;
constexpr size_t kMaxNameLength = 256;

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::vector<std::string_view> SplitParams(std::string_view params) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t comma = params.find(',', start);
    parts.push_back(Trim(params.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return parts;
}

std::string_view Param(const std::vector<std::string_view>& parts, size_t i) {
  return i < parts.size() ? parts[i] : std::string_view();
}

// Decimal digits only; an empty text gives `fallback`. False on anything else
// or a value outside [lo, hi].
bool ParseNumber(std::string_view text, long lo, long hi, long fallback, long* value) {
  if (text.empty()) {
    *value = fallback;
    return true;
  }
  long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    if (v > hi) return false;
  }
  if (v < lo) return false;
  *value = v;
  return true;
}

// '*' any run, '?' any one character; iterative so that a hostile pattern
// cannot exhaust the stack.
bool WildcardMatch(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

class Reader {
 public:
  Reader(std::string_view stream, const Limits& limits) : s_(stream), limits_(limits) {}

  ReadResult Run() {
    while (pos_ < s_.size() && !stopped_) {
      const char c = s_[pos_];
      if (c == '^' || c == '~') {
        Command();
      } else if (RfidRecordAt(pos_)) {
        RfidRecord();
      } else {
        ++pos_;
      }
    }
    if (inFormat_ && !stopped_) Error(formatStart_, "the stream ends inside a format (no ^XZ)");
    return std::move(result_);
  }

 private:
  using Handler = void (Reader::*)(std::string_view params);

  void Error(size_t at, const std::string& what) {
    if (result_.errors.size() >= limits_.maxErrors) {
      stopped_ = true;
      return;
    }
    result_.errors.push_back("byte " + std::to_string(at) + ": " + what);
    if (result_.errors.size() >= limits_.maxErrors) {
      result_.errors.push_back("too many errors; reading stopped");
      stopped_ = true;
    }
  }

  bool RfidRecordAt(size_t at) const {
    return static_cast<uint8_t>(s_[at]) == 0xFF && at + 2 < s_.size() && static_cast<uint8_t>(s_[at + 2]) == 0x60;
  }

  // Parameters run to the next command or RFID record.
  size_t ParamsEnd(size_t from) const {
    size_t end = from;
    while (end < s_.size() && s_[end] != '^' && s_[end] != '~' && !RfidRecordAt(end)) ++end;
    return end;
  }

  void Command() {
    cmdStart_ = pos_;
    if (pos_ + 2 >= s_.size()) {
      Error(pos_, "the stream ends inside a command");
      pos_ = s_.size();
      return;
    }
    const std::string name{s_[pos_], Upper(s_[pos_ + 1]), Upper(s_[pos_ + 2])};
    pos_ += 3;
    if (name == "~DG") {
      Download();
      return;
    }
    const size_t end = ParamsEnd(pos_);
    const std::string_view params = s_.substr(pos_, end - pos_);
    pos_ = end;
    static const std::map<std::string, Handler> kHandlers = {
        {"^XA", &Reader::StartFormat},   {"^XZ", &Reader::EndFormat},     {"^PW", &Reader::PrintWidth},
        {"^LL", &Reader::LabelLength},   {"^LH", &Reader::LabelHome},     {"^FO", &Reader::FieldOrigin},
        {"^FS", &Reader::FieldSeparator}, {"^XG", &Reader::RecallGraphic}, {"^PQ", &Reader::PrintQuantity},
        {"^ID", &Reader::DeleteObject},  {"^MM", &Reader::PrintMode},     {"^PM", &Reader::Mirror},
        {"^PO", &Reader::Orientation},   {"^LR", &Reader::ReversePrint},  {"^RF", &Reader::RfidField},
        {"^FD", &Reader::FieldData},
    };
    const auto it = kHandlers.find(name);
    if (it != kHandlers.end()) (this->*(it->second))(params);
  }

  bool NeedFormat(const char* command) {
    if (inFormat_) return true;
    Error(cmdStart_, std::string(command) + " outside a format");
    return false;
  }

  void StartFormat(std::string_view) {
    if (inFormat_) return;  // a second ^XA inside a format changes nothing
    inFormat_ = true;
    formatStart_ = cmdStart_;
    fields_.clear();
    foX_ = foY_ = 0;
    quantitySeen_ = false;
    quantity_ = 1;
    pauseCount_ = replicates_ = 0;
    overridePause_ = 'N';
    rfidPending_ = false;
    formatRfid_ = false;
  }

  void EndFormat(std::string_view) {
    if (!inFormat_) return;
    inFormat_ = false;
    const size_t format = formatCount_++;
    // Set-up formats (sizes, deletes, settings) print nothing.
    if (fields_.empty() && !quantitySeen_ && !formatRfid_) return;
    PrintFormat(format);
  }

  bool Number(std::string_view text, long lo, long hi, long fallback, long* value, const char* what) {
    if (ParseNumber(text, lo, hi, fallback, value)) return true;
    Error(cmdStart_, std::string(what) + " \"" + std::string(text.substr(0, 32)) + "\" is not a number from " +
                         std::to_string(lo) + " to " + std::to_string(hi));
    return false;
  }

  void PrintWidth(std::string_view params) {
    long v = 0;
    if (Number(Param(SplitParams(params), 0), 1, kMaxDots, 0, &v, "^PW width") && v > 0) pw_ = static_cast<int>(v);
  }

  void LabelLength(std::string_view params) {
    long v = 0;
    if (Number(Param(SplitParams(params), 0), 1, kMaxDots, 0, &v, "^LL length") && v > 0) ll_ = static_cast<int>(v);
  }

  void LabelHome(std::string_view params) {
    const auto p = SplitParams(params);
    long x = 0, y = 0;
    if (Number(Param(p, 0), 0, kMaxDots, 0, &x, "^LH x") && Number(Param(p, 1), 0, kMaxDots, 0, &y, "^LH y")) {
      lhX_ = static_cast<int>(x);
      lhY_ = static_cast<int>(y);
    }
  }

  void FieldOrigin(std::string_view params) {
    if (!NeedFormat("^FO")) return;
    const auto p = SplitParams(params);
    long x = 0, y = 0;
    if (Number(Param(p, 0), 0, kMaxDots, 0, &x, "^FO x") && Number(Param(p, 1), 0, kMaxDots, 0, &y, "^FO y")) {
      foX_ = static_cast<int>(x);
      foY_ = static_cast<int>(y);
    }
  }

  void FieldSeparator(std::string_view) {
    foX_ = foY_ = 0;
    rfidPending_ = false;
  }

  void RecallGraphic(std::string_view params) {
    if (!NeedFormat("^XG")) return;
    const auto p = SplitParams(params);
    long mx = 1, my = 1;
    if (!Number(Param(p, 1), 1, 10, 1, &mx, "^XG magnification") ||
        !Number(Param(p, 2), 1, 10, 1, &my, "^XG magnification")) {
      return;
    }
    if (Param(p, 0).size() > kMaxNameLength) {
      Error(cmdStart_, "^XG object name is too long");
      return;
    }
    const std::string name = NormaliseObjectName(Param(p, 0));
    const auto it = store_.find(name);
    if (it == store_.end()) {
      Error(cmdStart_, "^XG recalls " + name + ", which is not stored");
      return;
    }
    Field f;
    f.x = lhX_ + foX_;
    f.y = lhY_ + foY_;
    f.magnifyX = static_cast<int>(mx);
    f.magnifyY = static_cast<int>(my);
    f.graphic = name;
    f.bitmap = it->second;
    fields_.push_back(std::move(f));
  }

  void PrintQuantity(std::string_view params) {
    if (!NeedFormat("^PQ")) return;
    const auto p = SplitParams(params);
    long q = 1, pc = 0, r = 0;
    if (!Number(Param(p, 0), 0, kMaxQuantity, 1, &q, "^PQ quantity") ||
        !Number(Param(p, 1), 0, kMaxQuantity, 0, &pc, "^PQ pause and cut count") ||
        !Number(Param(p, 2), 0, kMaxQuantity, 0, &r, "^PQ replicates")) {
      return;
    }
    const std::string_view o = Param(p, 3);
    if (!(o.empty() || o == "Y" || o == "N")) {
      Error(cmdStart_, "^PQ override is neither Y nor N");
      return;
    }
    quantitySeen_ = true;
    quantity_ = q;
    pauseCount_ = pc;
    replicates_ = r;
    overridePause_ = o.empty() ? 'N' : o[0];
  }

  void DeleteObject(std::string_view params) {
    const std::string_view raw = Param(SplitParams(params), 0);
    if (raw.size() > kMaxNameLength) {
      Error(cmdStart_, "^ID object name is too long");
      return;
    }
    const std::string pattern = NormaliseObjectName(raw);
    for (auto it = store_.begin(); it != store_.end();) {
      if (WildcardMatch(pattern, it->first)) {
        storedBytes_ -= it->second->bits.size();
        it = store_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void PrintMode(std::string_view params) {
    const std::string_view mode = Param(SplitParams(params), 0);
    if (mode.size() != 1 || std::string_view("TPRACDFLUKVS").find(Upper(mode[0])) == std::string_view::npos) {
      Error(cmdStart_, "^MM mode \"" + std::string(mode.substr(0, 8)) + "\" is not known");
      return;
    }
    printMode_ = Upper(mode[0]);
  }

  bool YesNo(std::string_view params, char yes, char no, bool* flag, const char* command) {
    const std::string_view v = Param(SplitParams(params), 0);
    if (v.size() == 1 && (Upper(v[0]) == yes || Upper(v[0]) == no)) {
      *flag = Upper(v[0]) == yes;
      return true;
    }
    Error(cmdStart_, std::string(command) + " takes " + yes + " or " + no);
    return false;
  }

  void Mirror(std::string_view params) { YesNo(params, 'Y', 'N', &mirror_, "^PM"); }
  void Orientation(std::string_view params) { YesNo(params, 'I', 'N', &inverted_, "^PO"); }
  void ReversePrint(std::string_view params) { YesNo(params, 'Y', 'N', &reverse_, "^LR"); }

  void RfidField(std::string_view) {
    if (NeedFormat("^RF")) rfidPending_ = true;
  }

  void FieldData(std::string_view params) {
    if (!inFormat_ || !rfidPending_) return;
    formatRfid_ = true;
    formatRfidData_ = RfidData{0, 0, std::string(params)};
  }

  // ~DGd:o.x,t,w,data
  void Download() {
    size_t commas[3];
    size_t found = 0;
    for (size_t i = pos_; i < s_.size() && found < 3; ++i) {
      if (s_[i] == '^' || s_[i] == '~') break;
      if (s_[i] == ',') commas[found++] = i;
    }
    if (found < 3) {
      Error(cmdStart_, "~DG header is cut short");
      pos_ = ParamsEnd(pos_);
      return;
    }
    const std::string_view rawName = Trim(s_.substr(pos_, commas[0] - pos_));
    const std::string_view totalText = Trim(s_.substr(commas[0] + 1, commas[1] - commas[0] - 1));
    const std::string_view rowText = Trim(s_.substr(commas[1] + 1, commas[2] - commas[1] - 1));
    const size_t dataEnd = ParamsEnd(commas[2] + 1);
    const std::string_view data = s_.substr(commas[2] + 1, dataEnd - commas[2] - 1);
    pos_ = dataEnd;

    long total = 0, row = 0;
    const long maxTotal = static_cast<long>(std::min<size_t>(limits_.maxGraphicBytes, 1ul << 40));
    if (!Number(totalText, 1, maxTotal, -1, &total, "~DG total bytes") || total < 1) {
      if (totalText.empty()) Error(cmdStart_, "~DG has no total byte count");
      return;
    }
    if (!Number(rowText, 1, total, -1, &row, "~DG bytes per row") || row < 1) {
      if (rowText.empty()) Error(cmdStart_, "~DG has no row length");
      return;
    }
    if (total % row != 0) {
      Error(cmdStart_, "~DG total " + std::to_string(total) + " is not a whole number of " +
                           std::to_string(row) + "-byte rows");
      return;
    }
    if (rawName.empty() || rawName.size() > kMaxNameLength) {
      Error(cmdStart_, "~DG object name is empty or too long");
      return;
    }
    auto bitmap = std::make_shared<Bitmap>();
    std::string why;
    if (!DecodeGraphicData(data, static_cast<size_t>(total), &bitmap->bits, &why)) {
      Error(cmdStart_, "~DG " + std::string(rawName) + ": " + why);
      return;
    }
    const std::string name = NormaliseObjectName(rawName);
    auto old = store_.find(name);
    const size_t replaced = old == store_.end() ? 0 : old->second->bits.size();
    if (storedBytes_ - replaced + bitmap->bits.size() > limits_.maxStoredBytes) {
      Error(cmdStart_, "~DG " + name + " would exceed the graphic store limit");
      return;
    }
    bitmap->bytesPerRow = static_cast<size_t>(row);
    bitmap->width = static_cast<int>(std::min<long>(row * 8, kMaxDots * 8));
    bitmap->height = static_cast<int>(total / row);
    storedBytes_ = storedBytes_ - replaced + bitmap->bits.size();
    store_[name] = std::move(bitmap);
  }

  // FF len 60 area type FF len FF 01 data: written ahead of a page.
  void RfidRecord() {
    const size_t at = pos_;
    const size_t length = static_cast<uint8_t>(s_[at + 1]);
    if (at + 3 + length > s_.size()) {
      Error(at, "RFID record is cut short");
      pos_ = s_.size();
      return;
    }
    pos_ = at + 3 + length;
    auto byte = [&](size_t i) { return static_cast<uint8_t>(s_[at + i]); };
    if (length < 6 || byte(5) != 0xFF || byte(6) != length - 5 || byte(7) != 0xFF || byte(8) != 0x01) {
      Error(at, "malformed RFID record");
      return;
    }
    rfid_ = RfidData{byte(3), byte(4), std::string(s_.substr(at + 9, length - 6))};
    haveRfid_ = true;
  }

  // Extent of the fields when the stream set no size: where the last dot can land.
  int Extent(bool across) const {
    long extent = 0;
    for (const Field& f : fields_) {
      const long size = across ? static_cast<long>(f.bitmap->width) * f.magnifyX
                               : static_cast<long>(f.bitmap->height) * f.magnifyY;
      extent = std::max(extent, (across ? f.x : f.y) + size);
    }
    return static_cast<int>(std::min(extent, kMaxDots));
  }

  std::shared_ptr<Bitmap> Render(int width, int length) {
    auto canvas = std::make_shared<Bitmap>();
    canvas->width = width;
    canvas->height = length;
    canvas->bytesPerRow = (static_cast<size_t>(width) + 7) / 8;
    canvas->bits.assign(canvas->bytesPerRow * static_cast<size_t>(length), 0);
    for (const Field& f : fields_) {
      const Bitmap& g = *f.bitmap;
      // Only the part of the field that lands on the label is visited.
      const long x1 = std::min<long>(width, f.x + static_cast<long>(g.width) * f.magnifyX);
      const long y1 = std::min<long>(length, f.y + static_cast<long>(g.height) * f.magnifyY);
      for (long y = f.y; y < y1; ++y) {
        const int gy = static_cast<int>((y - f.y) / f.magnifyY);
        for (long x = f.x; x < x1; ++x) {
          if (!g.Dot(static_cast<int>((x - f.x) / f.magnifyX), gy)) continue;
          if (reverse_) {
            canvas->Flip(static_cast<int>(x), static_cast<int>(y));
          } else {
            canvas->Set(static_cast<int>(x), static_cast<int>(y));
          }
        }
      }
    }
    if (mirror_ || inverted_) Turn(canvas.get());
    return canvas;
  }

  // Mirror reflects each row; the inverted orientation is a half turn, that is
  // a mirror of each row and of the row order.
  void Turn(Bitmap* c) const {
    Bitmap out = *c;
    std::fill(out.bits.begin(), out.bits.end(), 0);
    const bool flipX = mirror_ != inverted_;
    for (int y = 0; y < c->height; ++y) {
      const int ty = inverted_ ? c->height - 1 - y : y;
      for (int x = 0; x < c->width; ++x) {
        if (c->Dot(x, y)) out.Set(flipX ? c->width - 1 - x : x, ty);
      }
    }
    *c = std::move(out);
  }

  void PrintFormat(size_t format) {
    const int width = pw_ > 0 ? pw_ : Extent(true);
    const int length = ll_ > 0 ? ll_ : Extent(false);
    if (width <= 0 || length <= 0) {
      Error(formatStart_, "label has no area (" + std::to_string(width) + " x " + std::to_string(length) + " dots)");
      return;
    }
    const size_t bytes = (static_cast<size_t>(width) + 7) / 8 * static_cast<size_t>(length);
    if (bytes > limits_.maxCanvasBytes || canvasTotal_ + bytes > limits_.maxCanvasTotal) {
      Error(formatStart_, "label of " + std::to_string(width) + " x " + std::to_string(length) +
                              " dots exceeds the image size limit");
      return;
    }
    if (quantity_ == 0) return;
    canvasTotal_ += bytes;
    std::shared_ptr<const Bitmap> image = Render(width, length);
    for (long copy = 1; copy <= quantity_; ++copy) {
      if (result_.labels.size() >= limits_.maxLabels) {
        Error(formatStart_, "more than " + std::to_string(limits_.maxLabels) + " labels");
        stopped_ = true;
        return;
      }
      Label l;
      l.image = image;
      l.width = width;
      l.length = length;
      l.fields = fields_;
      l.format = format;
      l.quantity = quantity_;
      l.pauseCount = pauseCount_;
      l.replicates = replicates_;
      l.overridePause = overridePause_;
      l.copy = copy;
      l.printMode = printMode_;
      const bool groupEnd = pauseCount_ > 0 && copy % pauseCount_ == 0;
      l.cut = groupEnd && printMode_ == 'C';
      l.pause = groupEnd && overridePause_ != 'Y';
      if (formatRfid_) {
        l.hasRfid = true;
        l.rfid = formatRfidData_;
      } else if (haveRfid_) {
        l.hasRfid = true;
        l.rfid = rfid_;
      }
      result_.labels.push_back(std::move(l));
    }
  }

  std::string_view s_;
  const Limits& limits_;
  size_t pos_ = 0;
  size_t cmdStart_ = 0;
  bool stopped_ = false;
  ReadResult result_;

  // Printer state: lasts across formats, as on a printer.
  int pw_ = 0;
  int ll_ = 0;
  int lhX_ = 0;
  int lhY_ = 0;
  char printMode_ = 0;
  bool mirror_ = false;
  bool inverted_ = false;
  bool reverse_ = false;
  std::map<std::string, std::shared_ptr<const Bitmap>> store_;
  size_t storedBytes_ = 0;
  size_t canvasTotal_ = 0;
  RfidData rfid_;
  bool haveRfid_ = false;

  // State of the format being read.
  bool inFormat_ = false;
  size_t formatStart_ = 0;
  size_t formatCount_ = 0;
  std::vector<Field> fields_;
  int foX_ = 0;
  int foY_ = 0;
  bool quantitySeen_ = false;
  long quantity_ = 1;
  long pauseCount_ = 0;
  long replicates_ = 0;
  char overridePause_ = 'N';
  bool rfidPending_ = false;
  bool formatRfid_ = false;
  RfidData formatRfidData_;
};

}  // namespace

std::string NormaliseObjectName(std::string_view name) {
  std::string n;
  for (char c : Trim(name)) n.push_back(Upper(c));
  if (n.size() < 2 || n[1] != ':') n.insert(0, "R:");
  if (n.find('.', 2) == std::string::npos) n += ".GRF";
  return n;
}

ReadResult ReadZpl(std::string_view stream, const Limits& limits) { return Reader(stream, limits).Run(); }

}  // namespace zplreader
}  // namespace kyv
