// The whole filter on one input, in process: the job's options and title and
// the raster stream all come from the fuzzer, the PPD is one of the bundled
// ones. Whatever the input, the filter must not crash, and its output must
// read back as clean ZPL: a page is sent whole or not at all, so not even a
// job with lost pages may recall a graphic it did not download.
//
// Input: one byte choosing the PPD (203, 300 or 600 dpi), the title up to
// the first LF, the options up to the next LF, then the raster stream.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "filter/job_state.h"
#include "filter/page_loop.h"
#include "fuzz_support.h"
#include "log/joblog.h"
#include "private_tmp.h"
#include "zpl_reader.h"

namespace {

using kyv::fuzz::MemoryFile;
using kyv::fuzz::Redirect;

const char* const kPpds[] = {"kyvz203.ppd", "kyvz300.ppd", "kyvz600.ppd"};

// Longer lines gain nothing: the option parser and the title parser have
// seen everything interesting well before this.
constexpr size_t kMaxLine = 4096;

bool TakeLine(std::string_view* rest, std::string* line) {
  const size_t end = rest->find('\n');
  const size_t n = end == std::string_view::npos ? rest->size() : end;
  if (n > kMaxLine) return false;
  line->assign(rest->data(), n);
  rest->remove_prefix(end == std::string_view::npos ? n : n + 1);
  return true;
}

// The PDF path runs external programs for every page; its file parser has
// an entry of its own.
bool AsksForPdfPath(const std::string& options) {
  std::string lower(options);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("pdfpreprocess") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The filter removes and rewrites its log and job files under /tmp on
  // every input; those of the machine's own jobs must stay untouched.
  kyv::test::IsolateTmp();
  // The job log would only slow every run down; its text has its own entry.
  corvus::joblog::IJobLogManager::getInstance()->setLoggerOutFile(0, false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string title, options;
  if (!TakeLine(&rest, &title) || !TakeLine(&rest, &options)) return 0;
  // argv strings end at the first NUL, as the spooler's would.
  title.resize(std::char_traits<char>::length(title.c_str()));
  options.resize(std::char_traits<char>::length(options.c_str()));
  if (AsksForPdfPath(options)) return 0;

  static MemoryFile input, output;
  input.Assign(reinterpret_cast<const uint8_t*>(rest.data()), rest.size());
  output.Assign(nullptr, 0);
  const std::string ppd = std::string(KYV_PPD_DIR) + "/" + kPpds[data[0] % 3];
  setenv("PPD", ppd.c_str(), 1);

  // Every job starts from zeroed records, as a fresh process would.
  g_oemCfg = tagOEMCFG{};
  g_devMode = _DEVMODE{};
  g_oemPDEV = _OEMPDEV{};

  std::string args[] = {"rastertokyvcp", "7", "fuzz", title, "1", options, input.path()};
  char* argv[] = {&args[0][0], &args[1][0], &args[2][0], &args[3][0], &args[4][0], &args[5][0], &args[6][0], nullptr};
  {
    std::fflush(stdout);
    std::clearerr(stdout);  // a failed write of an earlier job stays on the stream
    Redirect out(1, output.fd());
    std::optional<Redirect> err;
    if (!kyv::fuzz::Verbose()) err.emplace(2, kyv::fuzz::DevNull());
    RunFilter(7, argv);
    std::fflush(stdout);
  }
  const std::string zpl = output.Contents();
  const kyv::zplreader::ReadResult read = kyv::zplreader::ReadZpl(zpl);
  if (!read.ok()) {
    for (const std::string& e : read.errors) std::fprintf(stderr, "ZPL reader: %s\n", e.c_str());
    std::abort();
  }
  return 0;
}
