#include "zpl/ZPLIIRender.h"

bool CZPLIIRenderClass::TransCommand(bool) { return false; }
