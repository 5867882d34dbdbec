// The only writer of printer commands. The driver binds the settings records,
// starts the job once and hands over every page; each writer emits one command
// with a single write to standard output.
#pragma once

#include "settings/settings_records.h"

class CZPLIIRenderClass {
 public:
  CZPLIIRenderClass();
  ~CZPLIIRenderClass();

  void SetOemCfgPointer(tagOEMCFG* p) { m_pOemCfg = p; }
  void SetDevModePointer(_DEVMODE* p) { m_pDevMode = p; }
  void SetOemPdevPointer(_OEMPDEV* p) { m_pOemPdev = p; }

  bool StartDocCMD();
  bool TransCommand(bool lastPage);

  // Writers, encoder and page rendering are declared below by their owners.

 private:
  tagOEMCFG* m_pOemCfg = nullptr;
  _DEVMODE* m_pDevMode = nullptr;
  _OEMPDEV* m_pOemPdev = nullptr;
};
