/*
 * Gives the renderer an out-of-line default constructor and destructor.
 */
#include "zpl/zplii_render.h"

CZPLIIRenderClass::CZPLIIRenderClass() = default;
CZPLIIRenderClass::~CZPLIIRenderClass() = default;
