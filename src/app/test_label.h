// The printer's test label (test_label.cpp): its name, resolution and
// label size in words, a millimetre ruler across the label, a Code 128 of
// its name and a QR code of its address. The printer draws all of it from
// its own fonts and symbologies, so that the label shows the printer's
// resolution, darkness and label position, not a picture made here.
#pragma once

#include <string>

struct TestLabelFacts {
  std::string name;   // the printer's name
  std::string uri;    // where clients reach it
  std::string model;  // make and model
  int dpi = 203;
  int widthDots = 812;
  int lengthDots = 1218;
};

// The whole label, from ^XA to ^XZ, scaled down to fit a small label.
std::string TestLabelZpl(const TestLabelFacts& facts);
