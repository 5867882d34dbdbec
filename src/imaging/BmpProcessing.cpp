/*
 * Defines CBmpProcessing's constructor and destructor, both compiler-generated, doing no work of
 * their own.
 */
#include "imaging/BmpProcessing.h"

CBmpProcessing::CBmpProcessing() = default;
CBmpProcessing::~CBmpProcessing() = default;
