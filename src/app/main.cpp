/*
 * Hands the command-line arguments to RunPrinterApp and exits with the status it returns.
 */
#include "app/printer_app.h"

int main(int argc, char** argv) { return RunPrinterApp(argc, argv); }
