// The printer application's check of what a client sends: any bytes as an
// IPP request. Every attribute it lets through holds only clean text, and
// the check never reads past the message.
#include <cups/ipp.h>

#include <cstdlib>
#include <cstring>

#include "app/attribute_rules.h"

namespace {

struct Reader {
  const uint8_t* data;
  size_t left;
};

ssize_t Read(void* ctx, ipp_uchar_t* buffer, size_t bytes) {
  auto* r = static_cast<Reader*>(ctx);
  const size_t n = bytes < r->left ? bytes : r->left;
  std::memcpy(buffer, r->data, n);
  r->data += n;
  r->left -= n;
  return static_cast<ssize_t>(n);
}

bool Refused(const std::vector<ipp_attribute_t*>& refused, ipp_attribute_t* a) {
  for (ipp_attribute_t* r : refused)
    if (r == a) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader reader{data, size};
  ipp_t* request = ippNew();
  if (ippReadIO(&reader, Read, 1, nullptr, request) != IPP_STATE_DATA) {
    ippDelete(request);
    return 0;
  }
  const std::vector<ipp_attribute_t*> refused = RefusedRequestAttributes(request);
  for (ipp_attribute_t* a = ippFirstAttribute(request); a; a = ippNextAttribute(request)) {
    if (Refused(refused, a)) continue;
    const ipp_tag_t tag = ippGetValueTag(a);
    const bool text = tag == IPP_TAG_TEXT || tag == IPP_TAG_NAME || tag == IPP_TAG_KEYWORD || tag == IPP_TAG_URI ||
                      tag == IPP_TAG_MIMETYPE || tag == IPP_TAG_CHARSET || tag == IPP_TAG_LANGUAGE;
    for (int i = 0; text && i < ippGetCount(a); ++i)
      if (!CleanText(ippGetString(a, i, nullptr), kMaxTextBytes)) std::abort();
  }
  ippDelete(request);
  return 0;
}
