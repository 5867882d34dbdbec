/*
 * Writes the printer command texts. Each Output writer builds one command and hands it to
 * WriteCommand, which queues it while the renderer is holding or while the job start is held, and
 * otherwise passes it to the sink or to stdout. SendJobStart and SendHeld later release the queues
 * in order: job start first, then the held commands. The tables below turn setting values into
 * fixed texts. The writers that read m_pOemCfg return false when it is null.
 */
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "zpl/zplii_render.h"
#include "zpl/graphic_object.h"
#include "common/malloc_bytes.h"
#include "zpl/units.h"

namespace {

// Storage device prefixes; writers take the device as an index into this table.
const char pszDiskName[4][3] = {"R:", "E:", "B:", "A:"};

// Selector tables: value n picks entry n - 1; any other value picks no text.
const char* const kZplMode[] = {"^SZ1", "^SZ2"};
const char* const kMediaTracking[] = {"^MNW", "^MNM", "^MNN"};
const char* const kPaperType[] = {"^MTD\r\n", "^MTT\r\n"};
const char* const kPrintMode[] = {"^MMP\r\n", "^MMT\r\n", "^MMC\r\n", "^MMA\r\n", "^MMS\r\n", "^MMR\r\n"};
// Backfeed modes 0..3 are letters; mode 4 carries a percentage instead.
const char* const kBackfeedLetter[] = {"N", "A", "B", "O"};
constexpr int kBackfeedPercentMode = 4;
// Fixed paper lengths in millimetres for dwFixedHeight 1, 2, 3 (A4, A5, A6).
const int kFixedPaperMm[] = {297, 210, 148};

// Maps a 1-based setting to its text: Select(kPrintMode, 3) gives "^MMC\r\n", while 0 or 7 gives
// nullptr, which WriteText turns into false with nothing written.
template <size_t N>
const char* Select(const char* const (&table)[N], long value) {
  return value >= 1 && value <= static_cast<long>(N) ? table[value - 1] : nullptr;
}

// Start signal 1 gives "p", 2 gives "l", and any other value gives "0".
const char* StartSignalLetter(int mode) {
  switch (mode) {
    case 1: return "p";
    case 2: return "l";
    default: return "0";
  }
}

const char* EnabledLetter(int setting) { return setting == 0 ? "d" : "e"; }

// A null name or extension falls back to the graphic object's default.
const char* OrDefault(const unsigned char* s, const char* fallback) {
  return s != nullptr ? reinterpret_cast<const char*>(s) : fallback;
}

}  // namespace

// m_holding is checked before m_jobStartHeld, so held page commands never land in the job-start
// queue. A queued command counts as written. A sent one succeeds when the sink or fwrite reports a
// non-zero count.
bool CZPLIIRenderClass::WriteCommand(const char* text, size_t length) {
  if (m_pOemCfg == nullptr || text == nullptr || length == 0) return false;
  if (m_holding) {
    m_held.emplace_back(text, length);
    return true;
  }
  if (m_jobStartHeld) {
    m_jobStart.emplace_back(text, length);
    return true;
  }
  const size_t written = m_sink ? m_sink(text, length) : std::fwrite(text, 1, length, stdout);
  return written != 0;
}

// The flag is cleared and the queue moved out before writing, so these commands are not queued
// again into m_jobStart; if m_holding is still set, they go into m_held instead. The first failure
// stops the loop, and the remaining start commands are dropped with the local copy.
bool CZPLIIRenderClass::SendJobStart() {
  if (!m_jobStartHeld) return true;
  m_jobStartHeld = false;
  const std::vector<std::string> start = std::move(m_jobStart);
  m_jobStart.clear();
  for (const std::string& command : start)
    if (!WriteCommand(command.data(), command.size())) return false;
  return true;
}

// Holding ends first so that the writes below go out. The job start is sent before the held
// commands. After a failure nothing more is sent, and m_held is emptied either way.
bool CZPLIIRenderClass::SendHeld() {
  m_holding = false;
  bool sent = SendJobStart();
  for (const std::string& command : m_held) {
    if (!sent) break;
    sent = WriteCommand(command.data(), command.size());
  }
  m_held.clear();
  return sent;
}

// vsnprintf returns the full length without the terminator, so any command of 256 characters or
// more is refused rather than sent cut off.
bool CZPLIIRenderClass::WriteFormatted(const char* format, ...) {
  char text[256] = {};
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // A cut-off command would be misread by the printer; send none instead.
  if (n < 0 || static_cast<size_t>(n) >= sizeof text) return false;
  return WriteCommand(text, static_cast<size_t>(n));
}

bool CZPLIIRenderClass::WriteText(const char* text) {
  return text != nullptr && WriteCommand(text, std::strlen(text));
}

bool CZPLIIRenderClass::OutputStartFormatCMD() { return WriteFormatted("^XA\r\n"); }
bool CZPLIIRenderClass::OutputEndFormatCMD() { return WriteFormatted("^XZ\r\n"); }
bool CZPLIIRenderClass::OutputCRCMD() { return WriteFormatted("\r\n"); }
bool CZPLIIRenderClass::OutputSetResolutionCMD() { return WriteFormatted("^JMA"); }
bool CZPLIIRenderClass::OutputSaveCurrentSettingCMD() { return WriteFormatted("^JUS"); }
bool CZPLIIRenderClass::OutputFieldDefineEndCMD() { return WriteFormatted("^FS"); }

bool CZPLIIRenderClass::OutputClsBmpCMD(bool clear) { return WriteFormatted(clear ? "^MCY" : "^MCN"); }
bool CZPLIIRenderClass::OutputMirrorImgCMD(bool mirror) { return WriteFormatted(mirror ? "^PMY" : "^PMN"); }
bool CZPLIIRenderClass::OutputReversePrintCMD(bool reverse) { return WriteFormatted(reverse ? "^LRY" : "^LRN"); }
bool CZPLIIRenderClass::OutputPrnOrientation(int inverted) { return WriteFormatted(inverted ? "^POI" : "^PON"); }
bool CZPLIIRenderClass::OutputReprintAfterErrorCMD(bool reprint) {
  return WriteFormatted(reprint ? "^JZY\r\n" : "^JZN\r\n");
}

bool CZPLIIRenderClass::OutputZPLModeCMD(int mode) {
  return WriteText(Select(kZplMode, mode));
}

bool CZPLIIRenderClass::OutputPaperTypeCmd(short type) {
  return WriteText(Select(kPaperType, type));
}

// The settings-driven writers check the record before reading it: an unbound
// renderer writes nothing instead of dereferencing null.
bool CZPLIIRenderClass::OutputMediaTrackingCMD() {
  if (m_pOemCfg == nullptr) return false;
  return WriteText(Select(kMediaTracking, m_pOemCfg->sLabelType));
}

bool CZPLIIRenderClass::OutputPrintModeCMD() {
  if (m_pOemCfg == nullptr) return false;
  return WriteText(Select(kPrintMode, m_pOemCfg->sFeedModel));
}

// A negative value stands for "printer default" and is left out of ^PR.
bool CZPLIIRenderClass::OutputSpeedMD(int speed, int backfeed) {
  // Speed 4 with backfeed -1 gives "^PR4\r\n", and backfeed 2 with speed -1 gives "^PR,,2\r\n".
  // When both are negative, nothing is written and the result is false.
  if (speed >= 0 && backfeed >= 0) return WriteFormatted("^PR%d,,%d\r\n", speed, backfeed);
  if (speed >= 0) return WriteFormatted("^PR%d\r\n", speed);
  if (backfeed >= 0) return WriteFormatted("^PR,,%d\r\n", backfeed);
  return false;
}

bool CZPLIIRenderClass::OutputBackFeedCMD(int mode, int percent) {
  // The percentage is truncated to a multiple of ten: 47 gives "~JS40".
  if (mode == kBackfeedPercentMode) return WriteFormatted("~JS%d\r\n", percent / 10 * 10);
  // Modes 0 to 3 are shifted to Select's 1-based index, so mode 2 gives "~JSB". Negative or larger
  // modes write nothing.
  const char* letter = mode >= 0 ? Select(kBackfeedLetter, mode + 1L) : nullptr;
  return letter != nullptr && WriteFormatted("~JS%s\r\n", letter);
}

bool CZPLIIRenderClass::OutputGPIOCMD() {
  if (m_pOemCfg == nullptr) return false;
  return WriteFormatted("^JJ,%d,%s,,%s,%s", m_pOemCfg->sApSignal, StartSignalLetter(m_pOemCfg->sStartSignal),
                        EnabledLetter(m_pOemCfg->sReprint), EnabledLetter(m_pOemCfg->sRibbonLow));
}

bool CZPLIIRenderClass::OutputRtcCMD() {
  if (m_pOemCfg == nullptr) return false;
  // An injected m_clock takes the place of the system time. The stamp is local time as month, day,
  // year, hour, minute and second.
  const time_t now = m_clock ? m_clock() : std::time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) return false;
  char stamp[80];
  if (std::strftime(stamp, sizeof stamp, "%m,%d,%Y,%H,%M,%S,M", &local) == 0) return false;
  return WriteFormatted("^XA^ST%s^XZ\r\n", stamp);
}

bool CZPLIIRenderClass::OutputABSDensityCMD(int density) { return WriteFormatted("~SD%d", density); }
bool CZPLIIRenderClass::OutputTearOffCMD(int dots) {
  constexpr int kMaxTearOffDots = 120;
  // The offset is clamped to ±120 dots: 150 gives "~TA120", and -5 gives "~TA-05", since the sign
  // counts in the width of three.
  return WriteFormatted("~TA%03d\r\n", std::clamp(dots, -kMaxTearOffDots, kMaxTearOffDots));
}
bool CZPLIIRenderClass::OutputLabelHomeCMD(tagPOINT home) { return WriteFormatted("^LH%d,%d", home.x, home.y); }
bool CZPLIIRenderClass::OutputFieldOriginCMD(tagPOINT origin) {
  return WriteFormatted("^FO%d,%d", origin.x, origin.y);
}
bool CZPLIIRenderClass::OutputLabelWidthCMD(int width) { return WriteFormatted("^PW%d", width); }

// A fixed paper size overrides the page's length: the paper plus the start
// and end offsets, in dots at the vertical output resolution.
bool CZPLIIRenderClass::OutputLabelHeightCMD(int height) {
  if (m_pOemCfg == nullptr) return false;
  const int fixed = m_pOemCfg->dwFixedHeight;
  // An A6 setting with start and end offsets of 2 and 3 mm makes 153 mm, which at 203 dpi is
  // trunc(1222.8 + 0.5) = 1223, so "^LL1223" is written whatever height was passed.
  if (fixed >= 1 && fixed <= 3) {
    const int mm = m_pOemCfg->dwStartOffsetValue + m_pOemCfg->dwEndOffsetValue + kFixedPaperMm[fixed - 1];
    height = MmToDots(mm, m_pOemCfg->sOutputYDPI);
  }
  return WriteFormatted("^LL%d", height);
}

// The trailing flag is not used; only the four ^PQ fields are written.
bool CZPLIIRenderClass::OutputPrintCMD(int quantity, int pauseEvery, int replicates, bool overridePause, bool) {
  return WriteFormatted("^PQ%d,%d,%d,%s", quantity, pauseEvery, replicates, overridePause ? "Y" : "N");
}

bool CZPLIIRenderClass::OutputRecallGraphicCMD(int device, unsigned char* name, unsigned char* ext, int magX,
                                               int magY) {
  // The device indexes pszDiskName, so only 0 to 3 write anything; for example, device 1 gives
  // "E:".
  if (device < 0 || device >= 4) return false;
  return WriteFormatted("^XG%s%s.%s,%d,%d", pszDiskName[device], OrDefault(name, kGraphicObjectName),
                        OrDefault(ext, kGraphicObjectExt), magX, magY);
}

bool CZPLIIRenderClass::OutputDeleteFileCMD(int device, unsigned char* name, unsigned char* ext) {
  if (device < 0 || device >= 4) return false;
  return WriteFormatted("^ID%s%s.%s", pszDiskName[device], OrDefault(name, kGraphicObjectName),
                        OrDefault(ext, kGraphicObjectExt));
}

bool CZPLIIRenderClass::OutputDownloadGraphicsCMD(unsigned char* data, unsigned int total, unsigned int bytesPerRow,
                                                  int format) {
  if (data == nullptr) return false;
  // The mode is a 16-bit value; a wider format must not wrap into a valid one.
  if (format != static_cast<short>(format)) return false;
  unsigned char* text = nullptr;
  unsigned int length = 0;
  m_ZB64.EncodeZB64(data, total, static_cast<short>(format), &text, &length, bytesPerRow, nullptr, false);
  // The encoder's output goes into MallocBytes before any check, so every return after this line
  // goes through that one owner.
  const MallocBytes owned{text};
  if (!owned || length == 0) return false;
  return WriteCommand(reinterpret_cast<const char*>(owned.get()), length);
}
