#include "zpl/ZPLIIRender.h"

CZPLIIRenderClass::CZPLIIRenderClass() = default;
CZPLIIRenderClass::~CZPLIIRenderClass() = default;

bool CZPLIIRenderClass::StartDocCMD() { return false; }
bool CZPLIIRenderClass::TransCommand(bool) { return false; }
