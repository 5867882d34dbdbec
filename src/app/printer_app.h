// The printer application: PAPPL's main loop with the label drivers, and the
// system it serves (printer_app.cpp).
#pragma once

// The whole program; main's exit status.
int RunPrinterApp(int argc, char** argv);
