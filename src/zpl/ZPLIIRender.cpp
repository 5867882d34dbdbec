/*
 * Defaulted constructor and destructor; the three record pointers start null until set.
 */
#include "zpl/ZPLIIRender.h"

CZPLIIRenderClass::CZPLIIRenderClass() = default;
CZPLIIRenderClass::~CZPLIIRenderClass() = default;
