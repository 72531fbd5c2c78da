// The uninstall script's code-page conversions in the native build, which
// has no system code page: Windows-1252 and UTF-8 are known.
#include <array>
#include <string>

#include "record/UninstallScript.h"

namespace {

// Windows-1252 for 0x80..0x9F; the five bytes without a character keep the
// C1 control of the same number, as Windows converts them.
const std::array<char16_t, 32>& Cp1252High() {
  static const std::array<char16_t, 32> table = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  return table;
}

bool EncodeCp1252(TextView value, std::string& out) {
  const auto& high = Cp1252High();
  bool exact = true;
  out.reserve(out.size() + value.size());
  for (char16_t c : value) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out += static_cast<char>(c);
      continue;
    }
    size_t i = 0;
    while (i < high.size() && high[i] != c) ++i;
    if (i < high.size()) {
      out += static_cast<char>(0x80 + i);
    } else {
      out += '?';
      exact = false;
    }
  }
  return exact;
}

Text DecodeCp1252(std::string_view bytes) {
  const auto& high = Cp1252High();
  Text out;
  out.reserve(bytes.size());
  for (unsigned char b : bytes) out += (b >= 0x80 && b < 0xA0) ? high[b - 0x80] : static_cast<char16_t>(b);
  return out;
}

}  // namespace

// Natively there is no system setting: the code page of a Western European
// Windows stands in for it.
uint32_t AnsiCodePage() { return 1252; }

bool EncodeCodePage(TextView Value, uint32_t CodePage, std::string& Out) {
  if (CodePage == kCodePageUtf8) return EncodeUtf8Exact(Value, Out);
  if (CodePage == 1252) return EncodeCp1252(Value, Out);
  return false;
}

Text DecodeCodePage(std::string_view Bytes, uint32_t CodePage) {
  if (CodePage == kCodePageUtf8) return TextFromUtf8(Bytes);
  return DecodeCp1252(Bytes);
}
