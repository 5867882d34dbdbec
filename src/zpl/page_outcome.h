// What became of one page in the renderer. Only the driver turns outcomes
// into messages for the spooler, page counts and the exit status.
#pragma once

#include <string>

enum class PageResult {
  kPrinted,  // every command of the page was sent
  kEmpty,    // the page holds nothing to print; nothing was sent
  kRefused,  // the page cannot be printed as it is; nothing was sent
  kFailed,   // a step or the output failed; nothing of the page was sent
};

struct PageOutcome {
  PageResult result = PageResult::kFailed;
  std::string reason;  // why the page was refused or failed
  int copies = 0;      // labels of the page, when printed

  static PageOutcome Printed(int copies) { return {PageResult::kPrinted, {}, copies}; }
  static PageOutcome Empty() { return {PageResult::kEmpty, {}, 0}; }
  static PageOutcome Refused(std::string why) { return {PageResult::kRefused, std::move(why), 0}; }
  static PageOutcome Failed(std::string why) { return {PageResult::kFailed, std::move(why), 0}; }
};
