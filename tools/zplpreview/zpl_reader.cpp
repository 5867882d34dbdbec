/*
 * Reads a ZPL stream by walking it byte by byte. Each ^ or ~ command goes to a handler found in a
 * static table, and binary RFID records between commands are picked up on the way. Printer
 * settings (sizes, home, shift, modes, the graphic store and the stream-wide budgets) last across
 * formats, while ^XA resets the state of the format being read. ^FO or ^FT opens a field, ^XG,
 * ^IM, ^GF or ^GB place a drawing in it through Place, and ^FS or ^XZ close it through CloseField,
 * which reports fields the printer would draw itself. At ^XZ, PrintFormat sizes the label, checks
 * the budgets, draws once and emits one Label per copy, all sharing that image.
 */
#include "zpl_reader.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "zpl_canvas.h"

namespace kyv {
namespace zplreader {

namespace {

// Printers take positions and sizes up to this many dots.
constexpr long kMaxDots = 32000;
// Upper bound for each of the three ^PQ counts.
constexpr long kMaxQuantity = 99999999;
// Longest raw object name that ^XG, ^IM, ^ID and ~DG accept; it is checked before the name is
// normalised.
constexpr size_t kMaxNameLength = 256;
// Bound on both sides of zero for ^LS; ParseSigned receives the negative side as `lo`.
constexpr long kMaxShift = 9999;

// ASCII-only upper-casing that does not depend on the locale; every other byte passes through
// unchanged.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Splits at every comma and trims each part, so "a,,b" gives three parts with an empty middle one,
// which ParseNumber then reads as its fallback.
std::vector<std::string_view> SplitParams(std::string_view params) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t comma = params.find(',', start);
    // With no comma left, the substring runs to the end of the parameters.
    parts.push_back(Trim(params.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return parts;
}

// Positions past the end read as empty, so trailing parameters that are left out take their
// defaults.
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
    // Rejects as soon as the running value passes `hi`, so a long run of digits stops early.
    // Example with hi 32000: "99999" is rejected at its fifth digit.
    if (v > hi) return false;
  }
  // The lower bound is checked only once the digits are done, and the empty case returns before
  // either bound, so a fallback may lie outside [lo, hi].
  if (v < lo) return false;
  *value = v;
  return true;
}

// As ParseNumber, with an optional leading minus sign.
bool ParseSigned(std::string_view text, long lo, long hi, long fallback, long* value) {
  if (!text.empty() && text[0] == '-') {
    long magnitude = 0;
    // The magnitude is bounded by -lo. "-" alone is rejected, "-0" gives 0, and "-120" with lo
    // -9999 gives -120.
    if (text.size() == 1 || !ParseNumber(text.substr(1), 0, -lo, 0, &magnitude)) return false;
    *value = -magnitude;
    return true;
  }
  // Without a sign the lower bound is clamped at zero, because only digits can follow.
  return ParseNumber(text, std::max(lo, 0L), hi, fallback, value);
}

// Field data as the report shows it: printable ASCII, at most 40 characters.
std::string Printable(std::string_view data) {
  constexpr size_t kShown = 40;
  std::string out;
  // The first 40 bytes are shown, each control or non-ASCII byte as '?', and "..." marks text that
  // was cut.
  for (char c : data.substr(0, kShown)) out.push_back(c >= 0x20 && c < 0x7F ? c : '?');
  if (data.size() > kShown) out += "...";
  return out;
}

// '*' any run, '?' any one character; iterative so that a hostile pattern
// cannot exhaust the stack.
bool WildcardMatch(std::string_view pattern, std::string_view text) {
  // Greedy matching with one backtrack point: on a mismatch the last '*' absorbs one more text
  // character and matching resumes after it. Example: "R:*.GRF" against "R:AB.GRF" lets '*' take
  // "AB".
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

// Holds the read position, the printer state and the state of the format being read; one instance
// reads one stream through a single call to Run.
class Reader {
 public:
  // Keeps only a view of the stream and a reference to the limits, so both must outlive Run.
  Reader(std::string_view stream, const Limits& limits) : s_(stream), limits_(limits) {}

  // Bytes that start neither a command nor an RFID record are skipped one at a time. The loop ends
  // at the end of the stream or once stopped_ is set by the error cap or a drawing limit.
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
    // A format left open is reported, and its fields produce no labels.
    if (inFormat_ && !stopped_) Error(formatStart_, "the stream ends inside a format (no ^XZ)");
    // The result is moved out, so Run gives a full result only once.
    return std::move(result_);
  }

 private:
  using Handler = void (Reader::*)(std::string_view params);

  // Once maxErrors messages are stored, one closing note is added and reading stops. With
  // maxErrors 100, the hundredth error is followed by the note, leaving 101 entries, and later
  // calls only set stopped_.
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

  // A record begins with 0xFF, a length byte and then 0x60. The bound check covers the third byte,
  // while callers keep `at` itself inside the stream.
  bool RfidRecordAt(size_t at) const {
    return static_cast<uint8_t>(s_[at]) == 0xFF && at + 2 < s_.size() && static_cast<uint8_t>(s_[at + 2]) == 0x60;
  }

  // Parameters run to the next command or RFID record.
  size_t ParamsEnd(size_t from) const {
    // Only ^, ~ or the start of an RFID record ends the parameters; commas, spaces and line breaks
    // belong to them.
    size_t end = from;
    while (end < s_.size() && s_[end] != '^' && s_[end] != '~' && !RfidRecordAt(end)) ++end;
    return end;
  }

  // Three bytes are needed: the prefix, kept as it is so ^ and ~ commands stay distinct, and two
  // letters that are upper-cased.
  void Command() {
    cmdStart_ = pos_;
    if (pos_ + 2 >= s_.size()) {
      Error(pos_, "the stream ends inside a command");
      pos_ = s_.size();
      return;
    }
    const std::string name{s_[pos_], Upper(s_[pos_ + 1]), Upper(s_[pos_ + 2])};
    pos_ += 3;
    // Their data may hold any byte, so they find their own end.
    if (name == "~DG") {
      Download();
      return;
    }
    if (name == "^GF") {
      GraphicField();
      return;
    }
    // pos_ moves past the parameters before the handler runs, so handlers that do not move it
    // leave the loop at the next command.
    const size_t end = ParamsEnd(pos_);
    const std::string_view params = s_.substr(pos_, end - pos_);
    pos_ = end;
    // Built once, on first use, and shared by every Reader.
    static const std::map<std::string, Handler> kHandlers = {
        {"^XA", &Reader::StartFormat},   {"^XZ", &Reader::EndFormat},     {"^PW", &Reader::PrintWidth},
        {"^LL", &Reader::LabelLength},   {"^LH", &Reader::LabelHome},     {"^FO", &Reader::FieldOrigin},
        {"^FS", &Reader::FieldSeparator}, {"^XG", &Reader::RecallGraphic}, {"^PQ", &Reader::PrintQuantity},
        {"^ID", &Reader::DeleteObject},  {"^MM", &Reader::PrintMode},     {"^PM", &Reader::Mirror},
        {"^PO", &Reader::Orientation},   {"^LR", &Reader::ReversePrint},  {"^RF", &Reader::RfidField},
        {"^FD", &Reader::FieldData},     {"^FV", &Reader::FieldData},     {"^FT", &Reader::FieldTypeset},
        {"^LS", &Reader::LabelShift},    {"^IM", &Reader::ImageMove},     {"^GB", &Reader::GraphicBox},
        {"^FR", &Reader::FieldReverse},
    };
    const auto it = kHandlers.find(name);
    if (it != kHandlers.end()) {
      (this->*(it->second))(params);
    } else if (inFormat_) {
      NoteContent(name);
    }
  }

  // Commands that make the field something the printer draws from its own
  // fonts and symbologies; the field is reported when it ends.
  void NoteContent(const std::string& name) {
    // Only ^ commands count. A font or text-block command sets the kind only when none is set yet,
    // so it never replaces a barcode or graphic kind. ^BY is skipped because it draws nothing, and
    // a later barcode or graphic command replaces the kind.
    if (name[0] != '^') return;
    if (name[1] == 'A' || name == "^FB" || name == "^TB") {
      if (field_.kind.empty()) field_.kind = "text field";
    } else if (name[1] == 'B' && name != "^BY") {
      field_.kind = "barcode " + name;
    } else if (name == "^GC" || name == "^GD" || name == "^GE" || name == "^GS") {
      field_.kind = "graphic " + name;
    } else {
      return;
    }
    // The report then points at the command that made the field printer-drawn.
    field_.at = cmdStart_;
  }

  // Reports the command and returns false when no ^XA is open, so handlers can return early.
  bool NeedFormat(const char* command) {
    if (inFormat_) return true;
    Error(cmdStart_, std::string(command) + " outside a format");
    return false;
  }

  // Resets only the per-format state; sizes, home, shift, modes and the store carry over from
  // earlier formats.
  void StartFormat(std::string_view) {
    if (inFormat_) return;  // a second ^XA inside a format changes nothing
    inFormat_ = true;
    formatStart_ = cmdStart_;
    fields_.clear();
    field_ = OpenField();
    undrawnX_ = undrawnY_ = 0;
    undrawn_ = false;
    quantitySeen_ = false;
    quantity_ = 1;
    pauseCount_ = replicates_ = 0;
    overridePause_ = 'N';
    rfidPending_ = false;
    formatRfid_ = false;
  }

  // Closing the field first makes sure a last field without ^FS is still reported.
  void EndFormat(std::string_view) {
    if (!inFormat_) return;
    CloseField();
    inFormat_ = false;
    // Set-up formats also take an index, so Label::format counts every ^XA..^XZ pair.
    const size_t format = formatCount_++;
    // Set-up formats (sizes, deletes, settings) print nothing.
    if (fields_.empty() && !undrawn_ && !quantitySeen_ && !formatRfid_) return;
    PrintFormat(format);
  }

  // Reports at most 32 bytes of the bad text together with the allowed range.
  bool Number(std::string_view text, long lo, long hi, long fallback, long* value, const char* what) {
    if (ParseNumber(text, lo, hi, fallback, value)) return true;
    Error(cmdStart_, std::string(what) + " \"" + std::string(text.substr(0, 32)) + "\" is not a number from " +
                         std::to_string(lo) + " to " + std::to_string(hi));
    return false;
  }

  void PrintWidth(std::string_view params) {
    long v = 0;
    // An empty width parses to the fallback 0 and leaves the earlier width in place.
    if (Number(Param(SplitParams(params), 0), 1, kMaxDots, 0, &v, "^PW width") && v > 0) pw_ = static_cast<int>(v);
  }

  void LabelLength(std::string_view params) {
    long v = 0;
    if (Number(Param(SplitParams(params), 0), 1, kMaxDots, 0, &v, "^LL length") && v > 0) ll_ = static_cast<int>(v);
  }

  void LabelHome(std::string_view params) {
    const auto p = SplitParams(params);
    long x = 0, y = 0;
    // Both coordinates must parse before either one changes.
    if (Number(Param(p, 0), 0, kMaxDots, 0, &x, "^LH x") && Number(Param(p, 1), 0, kMaxDots, 0, &y, "^LH y")) {
      lhX_ = static_cast<int>(x);
      lhY_ = static_cast<int>(y);
    }
  }

  // ^FO and ^FT: x, y and the justification (0 left, 1 right, 2 as the
  // script runs, which for graphics is left).
  bool Origin(std::string_view params, const char* command) {
    if (!NeedFormat(command)) return false;
    const auto p = SplitParams(params);
    const std::string c(command);
    long x = 0, y = 0, z = 0;
    // The checks stop at the first bad parameter, so only that one is reported and the field keeps
    // its earlier origin.
    if (!Number(Param(p, 0), 0, kMaxDots, 0, &x, (c + " x").c_str()) ||
        !Number(Param(p, 1), 0, kMaxDots, 0, &y, (c + " y").c_str()) ||
        !Number(Param(p, 2), 0, 2, 0, &z, (c + " justification").c_str())) {
      return false;
    }
    field_.x = static_cast<int>(x);
    field_.y = static_cast<int>(y);
    // Justification 2 is treated as left, as the comment above says for graphics.
    field_.rightJustified = z == 1;
    return true;
  }

  void FieldOrigin(std::string_view params) {
    if (Origin(params, "^FO")) field_.typeset = false;
  }

  // The typeset origin is the bottom left corner of a graphic.
  void FieldTypeset(std::string_view params) {
    if (Origin(params, "^FT")) field_.typeset = true;
  }

  // ^FS also ends an ^RF field, so later ^FD data goes to ordinary fields again.
  void FieldSeparator(std::string_view) {
    CloseField();
    rfidPending_ = false;
  }

  void FieldReverse(std::string_view) {
    if (NeedFormat("^FR")) field_.reverse = true;
  }

  // Positive values move every field left.
  void LabelShift(std::string_view params) {
    long v = 0;
    // ParseSigned is used directly so that a minus sign is allowed; an empty shift gives 0.
    if (!ParseSigned(Trim(Param(SplitParams(params), 0)), -kMaxShift, kMaxShift, 0, &v)) {
      Error(cmdStart_, "^LS shift is not a number from " + std::to_string(-kMaxShift) + " to " +
                           std::to_string(kMaxShift));
      return;
    }
    shift_ = static_cast<int>(v);
  }

  // A field that the printer draws itself is listed when it ends; the label
  // is still printed, and sized to reach at least its origin.
  void CloseField() {
    // A field counts as printer-drawn when it got a kind or data but no graphic or box; an empty
    // ^FO..^FS says nothing. Its place includes the home and the shift, as in Place.
    if (inFormat_ && !field_.drawn && (!field_.kind.empty() || field_.hasData)) {
      const std::string kind = field_.kind.empty() ? "text field" : field_.kind;
      const int x = lhX_ + field_.x - shift_, y = lhY_ + field_.y;
      NotDrawn(field_.at, kind + " at " + std::to_string(x) + "," + std::to_string(y) +
                              (field_.hasData ? " \"" + Printable(field_.data) + "\"" : std::string()));
      undrawn_ = true;
      // One past the origin, so the origin dot lies inside a label sized by Extent: an origin x of
      // 100 gives an extent of 101.
      undrawnX_ = std::max(undrawnX_, x + 1);
      undrawnY_ = std::max(undrawnY_, y + 1);
    }
    field_ = OpenField();
  }

  void NotDrawn(size_t at, const std::string& what) {
    // At maxNotDrawn entries one closing note is added, and nothing after it, so the list holds at
    // most maxNotDrawn + 1 entries.
    if (result_.notDrawn.size() > limits_.maxNotDrawn) return;
    result_.notDrawn.push_back(result_.notDrawn.size() == limits_.maxNotDrawn
                                   ? "more fields are not drawn; the list stops here"
                                   : "byte " + std::to_string(at) + ": " + what);
  }

  // Places a graphic or a box in the open field: at its origin, or with the
  // origin at its right edge or bottom as the field asks.
  void Place(Field f) {
    // Right justification moves the drawing left by its width, and a typeset origin moves it up by
    // its height. Example: ^FT100,200 with a 50-dot-high graphic and home 0 gives y 150. The clamp
    // keeps both offsets inside int.
    f.x = lhX_ + field_.x - shift_;
    f.y = lhY_ + field_.y;
    if (field_.rightJustified) f.x -= static_cast<int>(std::min<long>(f.Width(), kMaxDots * 8));
    if (field_.typeset) f.y -= static_cast<int>(std::min<long>(f.Height(), kMaxDots * 8));
    f.reverse = field_.reverse;
    // Marks the field so that CloseField does not list it as undrawn.
    field_.drawn = true;
    fields_.push_back(std::move(f));
  }

  // The field holds its own shared pointer to the stored bitmap, so a later ~DG replacement or ^ID
  // delete leaves it as it is.
  void Recall(std::string_view rawName, long mx, long my, const char* command) {
    if (rawName.size() > kMaxNameLength) {
      Error(cmdStart_, std::string(command) + " object name is too long");
      return;
    }
    const std::string name = NormaliseObjectName(rawName);
    const auto it = store_.find(name);
    if (it == store_.end()) {
      Error(cmdStart_, std::string(command) + " recalls " + name + ", which is not stored");
      return;
    }
    Field f;
    f.magnifyX = static_cast<int>(mx);
    f.magnifyY = static_cast<int>(my);
    f.graphic = name;
    f.bitmap = it->second;
    Place(std::move(f));
  }

  void RecallGraphic(std::string_view params) {
    if (!NeedFormat("^XG")) return;
    const auto p = SplitParams(params);
    long mx = 1, my = 1;
    // Both magnifications must be 1 to 10; an empty one is 1.
    if (!Number(Param(p, 1), 1, 10, 1, &mx, "^XG magnification") ||
        !Number(Param(p, 2), 1, 10, 1, &my, "^XG magnification")) {
      return;
    }
    Recall(Param(p, 0), mx, my, "^XG");
  }

  void ImageMove(std::string_view params) {
    if (NeedFormat("^IM")) Recall(Param(SplitParams(params), 0), 1, 1, "^IM");
  }

  // ^GBw,h,t,c,r: a side shorter than the frame is as long as the frame is thick.
  void GraphicBox(std::string_view params) {
    // Thickness is parsed first because it is the default for an empty width or height. Example:
    // ^GB,,5 gives a 5 x 5 box, and ^GB3,100,10 widens the box to 10.
    if (!NeedFormat("^GB")) return;
    const auto p = SplitParams(params);
    long t = 1, w = 0, h = 0, r = 0;
    if (!Number(Param(p, 2), 1, kMaxDots, 1, &t, "^GB thickness") ||
        !Number(Param(p, 0), 0, kMaxDots, t, &w, "^GB width") ||
        !Number(Param(p, 1), 0, kMaxDots, t, &h, "^GB height") ||
        !Number(Param(p, 4), 0, 8, 0, &r, "^GB rounding")) {
      return;
    }
    const std::string_view colour = Param(p, 3);
    if (!(colour.empty() || colour == "B" || colour == "W")) {
      Error(cmdStart_, "^GB colour is neither B nor W");
      return;
    }
    Field f;
    f.graphic = "^GB";
    f.box.thickness = static_cast<int>(t);
    f.box.width = static_cast<int>(std::max(w, t));
    f.box.height = static_cast<int>(std::max(h, t));
    f.box.white = colour == "W";
    // Rounding is reported as undrawn, but the box is still placed with square corners.
    if (r > 0) {
      NotDrawn(cmdStart_, "rounded corners of the box at " + std::to_string(lhX_ + field_.x - shift_) + "," +
                              std::to_string(lhY_ + field_.y) + " (drawn square)");
    }
    Place(std::move(f));
  }

  void PrintQuantity(std::string_view params) {
    // All four parameters are checked before any state changes. A quantity of 0 still makes the
    // format count as printing, but PrintFormat then emits no labels after its size checks.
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
    // Works outside formats too. The pattern is normalised like a name, so "*" becomes "R:*.GRF"
    // and matches every stored .GRF object on R:.
    const std::string_view raw = Param(SplitParams(params), 0);
    if (raw.size() > kMaxNameLength) {
      Error(cmdStart_, "^ID object name is too long");
      return;
    }
    const std::string pattern = NormaliseObjectName(raw);
    for (auto it = store_.begin(); it != store_.end();) {
      if (WildcardMatch(pattern, it->first)) {
        // Keeps storedBytes_ equal to the sum of the stored bitmaps' sizes.
        storedBytes_ -= it->second->bits.size();
        it = store_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void PrintMode(std::string_view params) {
    const std::string_view mode = Param(SplitParams(params), 0);
    // Exactly one letter from this set, in either case.
    if (mode.size() != 1 || std::string_view("TPRACDFLUKVS").find(Upper(mode[0])) == std::string_view::npos) {
      Error(cmdStart_, "^MM mode \"" + std::string(mode.substr(0, 8)) + "\" is not known");
      return;
    }
    printMode_ = Upper(mode[0]);
  }

  // Accepts a single letter in either case; on an error the flag keeps its value.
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
    // The next ^FD or ^FV before ^FS becomes the format's tag data instead of field data.
    if (NeedFormat("^RF")) rfidPending_ = true;
  }

  void FieldData(std::string_view params) {
    // Data outside a format is dropped without an error.
    if (!inFormat_) return;
    if (rfidPending_) {
      formatRfid_ = true;
      // Tag data from ^RF takes save area and data type 0 and keeps all of its bytes.
      formatRfidData_ = RfidData{0, 0, std::string(params)};
      return;
    }
    // The first ^FD of a field records where it starts; further ^FD replace the data but not that
    // place.
    if (!field_.hasData) field_.at = cmdStart_;
    field_.hasData = true;
    field_.data.assign(params.substr(0, 64));
  }

  // Every graphic decoded counts against one budget, however briefly it is
  // kept: a few bytes of run-length data can stand for megabytes.
  bool ChargeDecode(size_t bytes, const char* command) {
    // Compares against the budget that remains, written so that nothing overflows. Example: with
    // 10 bytes left, a graphic of 11 bytes fails and is not counted.
    if (bytes > limits_.maxDecodedTotal - std::min(decodedTotal_, limits_.maxDecodedTotal)) {
      Error(cmdStart_, std::string(command) + ": the stream's graphics exceed the decoding limit");
      return false;
    }
    decodedTotal_ += bytes;
    return true;
  }

  // Finds the ends of `count` comma-separated parameters from pos_, before
  // the next command; false when the stream has fewer.
  bool Commas(size_t count, size_t* commas) const {
    // Only ^ and ~ end the search, so a header never takes commas from the next command.
    size_t found = 0;
    for (size_t i = pos_; i < s_.size() && found < count; ++i) {
      if (s_[i] == '^' || s_[i] == '~') break;
      if (s_[i] == ',') commas[found++] = i;
    }
    return found == count;
  }

  // Total bytes and bytes per row of a graphic: a whole number of rows.
  bool GraphicSize(std::string_view totalText, std::string_view rowText, const std::string& command, long* total,
                   long* row) {
    // The cap of 2^40 keeps the conversion to long in range. An empty total parses to the fallback
    // -1, which the `< 1` check catches and reports as missing; bad non-empty text is already
    // reported by Number.
    const long maxTotal = static_cast<long>(std::min<size_t>(limits_.maxGraphicBytes, 1ul << 40));
    if (!Number(totalText, 1, maxTotal, -1, total, (command + " total bytes").c_str()) || *total < 1) {
      if (totalText.empty()) Error(cmdStart_, command + " has no total byte count");
      return false;
    }
    // The row length may not exceed the total; it is caught the same way when it is empty.
    if (!Number(rowText, 1, *total, -1, row, (command + " bytes per row").c_str()) || *row < 1) {
      if (rowText.empty()) Error(cmdStart_, command + " has no row length");
      return false;
    }
    // Example: a total of 100 with 30-byte rows is rejected.
    if (*total % *row != 0) {
      Error(cmdStart_, command + " total " + std::to_string(*total) + " is not a whole number of " +
                           std::to_string(*row) + "-byte rows");
      return false;
    }
    return true;
  }

  // Each row byte holds 8 dots, so the width is row * 8, clamped to fit int; the height is the
  // number of rows.
  static std::shared_ptr<Bitmap> MakeBitmap(std::vector<uint8_t> bits, long total, long row) {
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->bits = std::move(bits);
    bitmap->bytesPerRow = static_cast<size_t>(row);
    bitmap->width = static_cast<int>(std::min<long>(row * 8, kMaxDots * 8));
    bitmap->height = static_cast<int>(total / row);
    return bitmap;
  }

  // ^GFa,b,c,d,data: a graphic placed in the open field. A (text: hex, the
  // run-length hex, :B64: or :Z64:) runs to the next command; B (the bytes)
  // and C (a zlib stream of them) are b bytes long and may hold any byte.
  void GraphicField() {
    size_t commas[4];
    // A header cut short skips to the next command with nothing placed.
    if (!Commas(4, commas)) {
      Error(cmdStart_, "^GF header is cut short");
      pos_ = ParamsEnd(pos_);
      return;
    }
    const std::string_view form = Trim(s_.substr(pos_, commas[0] - pos_));
    const std::string_view sentText = Trim(s_.substr(commas[0] + 1, commas[1] - commas[0] - 1));
    const std::string_view totalText = Trim(s_.substr(commas[1] + 1, commas[2] - commas[1] - 1));
    const std::string_view rowText = Trim(s_.substr(commas[2] + 1, commas[3] - commas[2] - 1));
    const size_t dataStart = commas[3] + 1;
    // Any form longer than one letter becomes 0 and is rejected below.
    const char kind = form.size() == 1 ? Upper(form[0]) : 0;
    if (kind != 'A' && kind != 'B' && kind != 'C') {
      Error(cmdStart_, "^GF form \"" + std::string(form.substr(0, 8)) + "\" is none of A, B and C");
      pos_ = ParamsEnd(dataStart);
      return;
    }
    long sent = 0;
    const long maxSent = static_cast<long>(std::min<size_t>(limits_.maxGraphicBytes, 1ul << 40));
    // The byte count is checked for every form, but it sets the data length only for binary data.
    if (!Number(sentText, 0, maxSent, 0, &sent, "^GF byte count")) {
      pos_ = ParamsEnd(dataStart);
      return;
    }
    // The text forms end at the next command, as their data never holds one.
    const bool text = kind == 'A' || s_.compare(dataStart, 5, ":Z64:") == 0 || s_.compare(dataStart, 5, ":B64:") == 0;
    size_t dataEnd = 0;
    if (text) {
      dataEnd = ParamsEnd(dataStart);
    } else if (static_cast<size_t>(sent) > s_.size() - dataStart) {
      Error(cmdStart_, "^GF binary data is cut short: " + std::to_string(s_.size() - dataStart) + " of " +
                           std::to_string(sent) + " bytes");
      pos_ = s_.size();
      return;
    } else {
      dataEnd = dataStart + static_cast<size_t>(sent);
    }
    const std::string_view data = s_.substr(dataStart, dataEnd - dataStart);
    // The read position moves past the data before the format check, so a ^GF outside a format
    // still skips its binary bytes.
    pos_ = dataEnd;
    if (!NeedFormat("^GF")) return;
    long total = 0, row = 0;
    // The decode budget is charged before decoding and stays charged when decoding fails.
    if (!GraphicSize(totalText, rowText, "^GF", &total, &row) || !ChargeDecode(static_cast<size_t>(total), "^GF")) {
      return;
    }
    std::vector<uint8_t> bits;
    std::string why;
    const bool ok = text ? DecodeGraphicData(data, static_cast<size_t>(total), static_cast<size_t>(row), &bits, &why)
                         : DecodeBinaryGraphic(data, kind == 'C', static_cast<size_t>(total), &bits, &why);
    if (!ok) {
      Error(cmdStart_, "^GF" + std::string(1, kind) + ": " + why);
      return;
    }
    Field f;
    f.graphic = "^GF";
    f.bitmap = MakeBitmap(std::move(bits), total, row);
    Place(std::move(f));
  }

  // ~DGd:o.x,t,w,data
  void Download() {
    // Works inside and outside formats. The name, total and row length come before the third
    // comma, and the data runs to the next command.
    size_t commas[3];
    if (!Commas(3, commas)) {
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
    if (!GraphicSize(totalText, rowText, "~DG", &total, &row)) return;
    // The size is checked before the name, so a bad size is reported first.
    if (rawName.empty() || rawName.size() > kMaxNameLength) {
      Error(cmdStart_, "~DG object name is empty or too long");
      return;
    }
    if (!ChargeDecode(static_cast<size_t>(total), "~DG")) return;
    std::vector<uint8_t> bits;
    std::string why;
    if (!DecodeGraphicData(data, static_cast<size_t>(total), static_cast<size_t>(row), &bits, &why)) {
      Error(cmdStart_, "~DG " + std::string(rawName) + ": " + why);
      return;
    }
    const std::string name = NormaliseObjectName(rawName);
    auto old = store_.find(name);
    // A replaced object's bytes are credited back first. Example: 200 MiB stored, of which 10 MiB
    // is the old object, plus a new 60 MiB gives 250 MiB, within the default 256 MiB.
    const size_t replaced = old == store_.end() ? 0 : old->second->bits.size();
    if (storedBytes_ - replaced + bits.size() > limits_.maxStoredBytes) {
      Error(cmdStart_, "~DG " + name + " would exceed the graphic store limit");
      return;
    }
    storedBytes_ = storedBytes_ - replaced + bits.size();
    store_[name] = MakeBitmap(std::move(bits), total, row);
  }

  // FF len 60 area type FF len FF 01 data: written ahead of a page.
  void RfidRecord() {
    const size_t at = pos_;
    // The length byte counts the bytes after the three-byte head, so the record spans 3 + length
    // bytes.
    const size_t length = static_cast<uint8_t>(s_[at + 1]);
    if (at + 3 + length > s_.size()) {
      Error(at, "RFID record is cut short");
      pos_ = s_.size();
      return;
    }
    // The record is skipped even when its content is rejected below.
    pos_ = at + 3 + length;
    auto byte = [&](size_t i) { return static_cast<uint8_t>(s_[at + i]); };
    // Example: length 10 spans bytes 3 to 12; byte 6 must be 5, and the data is the 4 bytes from
    // byte 9.
    if (length < 6 || byte(5) != 0xFF || byte(6) != length - 5 || byte(7) != 0xFF || byte(8) != 0x01) {
      Error(at, "malformed RFID record");
      return;
    }
    rfid_ = RfidData{byte(3), byte(4), std::string(s_.substr(at + 9, length - 6))};
    // The record stays in effect for the labels of later formats until another record replaces it.
    haveRfid_ = true;
  }

  // Extent of the fields when the stream set no size: where the last dot can
  // land, or at least the origin of a field the printer draws itself.
  int Extent(bool across) const {
    // Starts from the furthest undrawn origin, then takes each placed drawing's far edge; the
    // result is at most kMaxDots.
    long extent = across ? undrawnX_ : undrawnY_;
    for (const Field& f : fields_) extent = std::max(extent, across ? f.x + f.Width() : f.y + f.Height());
    return static_cast<int>(std::min(extent, kMaxDots));
  }

  void PrintFormat(size_t format) {
    // A width or length of 0 means the stream set none, so the fields decide.
    const int width = pw_ > 0 ? pw_ : Extent(true);
    const int length = ll_ > 0 ? ll_ : Extent(false);
    if (width <= 0 || length <= 0) {
      Error(formatStart_, "label has no area (" + std::to_string(width) + " x " + std::to_string(length) + " dots)");
      return;
    }
    // Rows are padded to whole bytes. Example: 203 x 100 dots gives 26 * 100 = 2600 bytes.
    const size_t bytes = (static_cast<size_t>(width) + 7) / 8 * static_cast<size_t>(length);
    // The size limits are checked before a zero quantity returns, so an oversized label is
    // reported even when no copies print.
    if (bytes > limits_.maxCanvasBytes || canvasTotal_ + bytes > limits_.maxCanvasTotal) {
      Error(formatStart_, "label of " + std::to_string(width) + " x " + std::to_string(length) +
                              " dots exceeds the image size limit");
      return;
    }
    if (quantity_ == 0) return;
    uint64_t dots = 0;
    for (const Field& f : fields_) dots += FieldArea(f, width, length);
    // Passing the drawing budget stops the whole reading, not just this format.
    if (dots > limits_.maxDrawnDots - std::min(drawnDots_, limits_.maxDrawnDots)) {
      Error(formatStart_, "the stream's fields cover more dots than the drawing limit");
      stopped_ = true;
      return;
    }
    drawnDots_ += dots;
    canvasTotal_ += bytes;
    // Drawn once; every copy below shares this image.
    std::shared_ptr<const Bitmap> image = DrawLabel(width, length, fields_, LabelTurn{reverse_, mirror_, inverted_});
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
      // Example: with a pause count of 3, copies 3, 6 and 9 end groups. They are cut only in ^MM C
      // mode and pause unless the override is Y.
      const bool groupEnd = pauseCount_ > 0 && copy % pauseCount_ == 0;
      l.cut = groupEnd && printMode_ == 'C';
      l.pause = groupEnd && overridePause_ != 'Y';
      // Tag data from ^RF in the format takes precedence over an RFID record from the stream.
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
  // Start of the command being handled; errors and reports point here.
  size_t cmdStart_ = 0;
  bool stopped_ = false;
  ReadResult result_;

  // Printer state: lasts across formats, as on a printer.
  int pw_ = 0;
  int ll_ = 0;
  int lhX_ = 0;
  int lhY_ = 0;
  // Zero until the first ^MM.
  char printMode_ = 0;
  bool mirror_ = false;
  bool inverted_ = false;
  bool reverse_ = false;
  // Keyed by normalised name; storedBytes_ is the sum of the bitmaps' sizes.
  std::map<std::string, std::shared_ptr<const Bitmap>> store_;
  size_t storedBytes_ = 0;
  // Stream-wide totals checked against maxCanvasTotal, maxDecodedTotal and maxDrawnDots.
  size_t canvasTotal_ = 0;
  size_t decodedTotal_ = 0;
  uint64_t drawnDots_ = 0;
  // Subtracted from every x, as the ^LS handler describes.
  int shift_ = 0;  // ^LS
  RfidData rfid_;
  // Set by the first valid RFID record and never cleared.
  bool haveRfid_ = false;

  // State of the format being read.
  bool inFormat_ = false;
  size_t formatStart_ = 0;
  // Counts every closed format, including set-up ones.
  size_t formatCount_ = 0;
  // Drawings placed in the format, in stream order.
  std::vector<Field> fields_;
  // The field being read, from its origin to ^FS.
  struct OpenField {
    int x = 0;
    int y = 0;
    bool typeset = false;
    bool rightJustified = false;
    bool reverse = false;
    // Set by Place; a drawn field is never listed as undrawn.
    bool drawn = false;
    bool hasData = false;
    std::string kind;  // what the printer draws itself, e.g. "barcode ^BC"; empty for plain text
    std::string data;
    // Stream offset that CloseField reports for the field.
    size_t at = 0;
  } field_;
  bool undrawn_ = false;  // the format has fields that are not drawn
  // One past the furthest undrawn origin on each axis, for Extent.
  int undrawnX_ = 0;
  int undrawnY_ = 0;
  // Set by a valid ^PQ, so a format with only ^PQ still prints.
  bool quantitySeen_ = false;
  long quantity_ = 1;
  long pauseCount_ = 0;
  long replicates_ = 0;
  char overridePause_ = 'N';
  // True from ^RF until ^FS or the next ^XA.
  bool rfidPending_ = false;
  bool formatRfid_ = false;
  RfidData formatRfidData_;
};

}  // namespace

// Trims and upper-cases the name, adds "R:" unless the second character is ':', and adds ".GRF"
// when no '.' follows the device. Example: "logo" gives "R:LOGO.GRF", while "e:x.png" only changes
// case.
std::string NormaliseObjectName(std::string_view name) {
  std::string n;
  for (char c : Trim(name)) n.push_back(Upper(c));
  if (n.size() < 2 || n[1] != ':') n.insert(0, "R:");
  if (n.find('.', 2) == std::string::npos) n += ".GRF";
  return n;
}

// Each call uses a fresh Reader, so no printer state or store carries from one stream to the next.
ReadResult ReadZpl(std::string_view stream, const Limits& limits) { return Reader(stream, limits).Run(); }

}  // namespace zplreader
}  // namespace kyv
