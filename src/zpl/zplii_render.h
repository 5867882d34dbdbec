// The only writer of printer commands. The driver binds the settings records,
// starts the job once and hands over every page; each writer emits one command
// with a single write to the output sink (standard output unless replaced).
#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/page_image.h"
#include "common/win_types.h"
#include "settings/settings_records.h"
#include "zpl/zb64_encode.h"
#include "zpl/page_outcome.h"

namespace kyv {
namespace render {
struct PageLabel;
}  // namespace render
}  // namespace kyv

class CZPLIIRenderClass {
 public:
  // Takes one whole command and returns the number of bytes it accepted.
  using OutputSink = std::function<size_t(const void* data, size_t size)>;
  // Returns the current time; the clock command converts it to local time.
  using Clock = std::function<time_t()>;

  CZPLIIRenderClass();
  ~CZPLIIRenderClass();

  void SetOemCfgPointer(tagOEMCFG* p) { m_pOemCfg = p; }
  void SetDevModePointer(_DEVMODE* p) { m_pDevMode = p; }
  void SetOemPdevPointer(_OEMPDEV* p) { m_pOemPdev = p; }

  // An empty sink or clock restores standard output or the system clock.
  void SetOutputSink(OutputSink sink) { m_sink = std::move(sink); }
  void SetClock(Clock clock) { m_clock = std::move(clock); }

  // Job start (job_start.cpp). Always returns false. The set-up is held,
  // together with anything written after it outside a page, and goes out
  // just before the first page that is sent: a job none of whose pages
  // prints leaves the printer's settings as they were.
  bool StartDocCMD();
  // Sends a held set-up now; true when there was none or it was written.
  bool SendJobStart();
  // Whether the job start makes its set-up the printer's power-on settings
  // (^JUS). The filter always does; the printer application only when its
  // user asks for it, since the printer keeps them for every later job.
  void SetSavesSettings(bool saves) { m_savesSettings = saves; }

  // Page rendering (page_render.cpp, copies.cpp): the page is sent whole or
  // not at all, and the outcome says which. Pages are scaled from their own
  // resolution; the settings records give everything else.
  PageOutcome TransCommand(PageImage page, bool lastPage);

  // Command writers (writers.cpp). Each returns true when its command was
  // written, false when its selector chose no text, the settings record is not
  // bound, or the sink took nothing.
  bool OutputStartFormatCMD();
  bool OutputEndFormatCMD();
  bool OutputCRCMD();
  bool OutputZPLModeCMD(int mode);
  bool OutputSetResolutionCMD();
  bool OutputClsBmpCMD(bool clear);
  bool OutputMirrorImgCMD(bool mirror);
  bool OutputReversePrintCMD(bool reverse);
  bool OutputPrnOrientation(int inverted);
  bool OutputReprintAfterErrorCMD(bool reprint);
  bool OutputSaveCurrentSettingCMD();
  bool OutputFieldDefineEndCMD();
  bool OutputMediaTrackingCMD();
  bool OutputPaperTypeCmd(short type);
  bool OutputPrintModeCMD();
  bool OutputSpeedMD(int speed, int backfeed);
  bool OutputBackFeedCMD(int mode, int percent);
  bool OutputGPIOCMD();
  bool OutputRtcCMD();
  bool OutputABSDensityCMD(int density);
  // Where the label stops for tearing, in dots from the printer's own
  // position; the printer takes -120 to 120, so the value is held to that.
  bool OutputTearOffCMD(int dots);
  bool OutputLabelHomeCMD(tagPOINT home);
  bool OutputFieldOriginCMD(tagPOINT origin);
  bool OutputLabelWidthCMD(int width);
  bool OutputLabelHeightCMD(int height);
  bool OutputPrintCMD(int quantity, int pauseEvery, int replicates, bool overridePause, bool unused);
  bool OutputRecallGraphicCMD(int device, unsigned char* name, unsigned char* ext, int magX, int magY);
  bool OutputDeleteFileCMD(int device, unsigned char* name, unsigned char* ext);
  // format 0: `data` is the packed bitmap, `total` bytes; format 1: `data`
  // holds 2 x `total` hexadecimal characters.
  bool OutputDownloadGraphicsCMD(unsigned char* data, unsigned int total, unsigned int bytesPerRow, int format);

 private:
  // Writes one formatted command (writers.cpp).
  bool WriteCommand(const char* text, size_t length);
  bool WriteFormatted(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Writes a selector's text; null (no text chosen) writes nothing.
  bool WriteText(const char* text);
  // While a page is rendered its commands are held here and only sent once
  // the whole page was made, each still with one write.
  bool SendHeld();

  // --- Page rendering helpers (page_render.cpp, copies.cpp) ---
  // Stores the page's graphic, prints it in `copies` labels and deletes it.
  PageOutcome SendLabel(kyv::render::PageLabel& label, bool lastPage, int16_t copies);
  // The print blocks of `copies` labels of the page whose graphic is stored,
  // recalled at `origin`; advances the job's label counter.
  void OutputPrintBlocks(tagPOINT origin, bool last, int16_t copies);
  // --- end of page rendering helpers ---

  tagOEMCFG* m_pOemCfg = nullptr;
  _DEVMODE* m_pDevMode = nullptr;
  _OEMPDEV* m_pOemPdev = nullptr;
  CZB64Encode m_ZB64;
  OutputSink m_sink;
  Clock m_clock;
  std::vector<std::string> m_held;
  bool m_holding = false;
  std::vector<std::string> m_jobStart;  // the held set-up, in order
  bool m_jobStartHeld = false;
  bool m_savesSettings = true;
};
