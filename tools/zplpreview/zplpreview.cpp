// zplpreview [-o outdir/prefix] [file|-]
// Shows what a ZPL job prints without a printer: one PNG per printed label and
// a line per label naming its file and whether the cutter cuts after it. The
// fields a printer draws from its own fonts and symbologies are listed on
// standard error rather than drawn.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "png_out.h"
#include "zpl_reader.h"

namespace {

using kyv::zplreader::Label;

// Large enough for a long job of big graphics, small enough to refuse a runaway pipe.
constexpr size_t kMaxInput = size_t{1} << 30;

int Usage() {
  std::fputs("usage: zplpreview [-o outdir/prefix] [file|-]\n", stderr);
  return 2;
}

bool ReadAll(std::FILE* in, std::string* data) {
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
    if (data->size() + n > kMaxInput) {
      std::fputs("zplpreview: input larger than 1 GiB\n", stderr);
      return false;
    }
    data->append(chunk, n);
  }
  if (std::ferror(in)) {
    std::fprintf(stderr, "zplpreview: read error: %s\n", std::strerror(errno));
    return false;
  }
  return true;
}

// "out/" means the directory out with the default prefix.
std::string FileName(const std::string& prefix, size_t index) {
  std::string base = prefix.empty() || prefix.back() == '/' ? prefix + "label" : prefix;
  char number[32];
  std::snprintf(number, sizeof number, "-%04zu.png", index + 1);
  return base + number;
}

void Describe(const std::string& file, const Label& label) {
  std::printf("%s %s%s", file.c_str(), label.cut ? "cut" : "no-cut", label.pause ? " pause" : "");
  if (label.hasRfid) {
    std::fputs(" rfid=", stdout);
    for (unsigned char c : label.rfid.data) std::printf("%02X", c);
  }
  std::fputc('\n', stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::string prefix;
  const char* input = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-o") {
      if (++i >= argc) return Usage();
      prefix = argv[i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage();
    } else if (!input) {
      input = argv[i];
    } else {
      return Usage();
    }
  }

  std::string data;
  if (!input || std::strcmp(input, "-") == 0) {
    if (!ReadAll(stdin, &data)) return 1;
  } else {
    std::FILE* in = std::fopen(input, "rb");
    if (!in) {
      std::fprintf(stderr, "zplpreview: %s: %s\n", input, std::strerror(errno));
      return 1;
    }
    const bool ok = ReadAll(in, &data);
    std::fclose(in);
    if (!ok) return 1;
  }

  const kyv::zplreader::ReadResult result = kyv::zplreader::ReadZpl(data);
  if (!result.ok()) {
    // A stream that cannot be read exactly gets no pictures: a wrong preview
    // is worse than none.
    for (const std::string& e : result.errors) std::fprintf(stderr, "zplpreview: %s\n", e.c_str());
    return 1;
  }
  for (const std::string& n : result.notDrawn) std::fprintf(stderr, "zplpreview: not drawn: %s\n", n.c_str());
  const std::filesystem::path dir = std::filesystem::path(FileName(prefix, 0)).parent_path();
  std::error_code ec;
  if (!result.labels.empty() && !dir.empty() && !std::filesystem::create_directories(dir, ec) && ec) {
    std::fprintf(stderr, "zplpreview: %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  for (size_t i = 0; i < result.labels.size(); ++i) {
    const std::string file = FileName(prefix, i);
    std::string why;
    if (!kyv::zplreader::WritePng(file, *result.labels[i].image, &why)) {
      std::fprintf(stderr, "zplpreview: %s: %s\n", file.c_str(), why.c_str());
      return 1;
    }
    Describe(file, result.labels[i]);
  }
  if (result.labels.empty()) std::fputs("zplpreview: the stream prints no label\n", stderr);
  return 0;
}
