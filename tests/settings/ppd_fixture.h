// Small PPDs written by the tests themselves: only the options a case needs.
#pragma once

#include <cups/ppd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kyv {
namespace test {

struct PpdChoice {
  std::string name;
  std::string code;
};

struct PpdOption {
  std::string keyword;
  std::string defaultChoice;
  std::vector<PpdChoice> choices;
};

// A temporary PPD file that is removed again with the object.
class TempPpd {
 public:
  explicit TempPpd(const std::string& text) {
    char path[] = "/tmp/kyv_test_ppd_XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) {
      path_ = path;
      ssize_t n = write(fd, text.data(), text.size());
      (void)n;
      close(fd);
    }
  }
  ~TempPpd() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  TempPpd(const TempPpd&) = delete;
  TempPpd& operator=(const TempPpd&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline std::string PpdText(const std::vector<PpdOption>& options, const std::string& extra = "") {
  std::string t =
      "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: English\n"
      "*LanguageEncoding: ISOLatin1\n*PCFileName: \"TEST.PPD\"\n*Manufacturer: \"Test\"\n*Product: \"(Test)\"\n"
      "*ModelName: \"Test\"\n*ShortNickName: \"Test\"\n*NickName: \"Test\"\n*PSVersion: \"(3010.000) 0\"\n";
  t += extra;
  for (const PpdOption& o : options) {
    t += "*OpenUI *" + o.keyword + ": PickOne\n*Default" + o.keyword + ": " + o.defaultChoice + "\n";
    for (const PpdChoice& c : o.choices) t += "*" + o.keyword + " " + c.name + ": \"" + c.code + "\"\n";
    t += "*CloseUI: *" + o.keyword + "\n";
  }
  return t;
}

// Opens a PPD with its defaults marked, as the driver does before the
// settings pass; closes it with the object.
class OpenPpd {
 public:
  explicit OpenPpd(const std::string& text) : file_(text) {
    ppd_ = ppdOpenFile(file_.path().c_str());
    if (ppd_) ppdMarkDefaults(ppd_);
  }
  ~OpenPpd() {
    if (ppd_) ppdClose(ppd_);
  }
  ppd_file_t* get() const { return ppd_; }
  const std::string& path() const { return file_.path(); }

 private:
  TempPpd file_;
  ppd_file_t* ppd_ = nullptr;
};

}  // namespace test
}  // namespace kyv
