// mklabel: writes our label set (shipping, product, ramp) as one PDF, one
// page per label, for the demo and the barcode tests.
//
//   mklabel OUT.pdf
#include <cstdio>
#include <fstream>
#include <string>

#include "label_set.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: mklabel OUT.pdf\n", stderr);
    return 2;
  }
  const std::string pdf = kyv::labelset::LabelPdf(kyv::labelset::LabelSet());
  std::ofstream out(argv[1], std::ios::binary);
  out << pdf;
  out.close();
  if (!out) {
    std::fprintf(stderr, "mklabel: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
