/*
 * Turns the bytes of an editable text file into the lines that BuildLanguageBlock takes.
 * DecodeSourceText settles the encoding first; ParseLanguageSource then walks the text line by
 * line, brings each key into its lookup form and stops at the first bad line. The output is
 * collected apart and handed over only at the end, so a failure leaves the caller's Lines
 * unchanged.
 */
#include "language/LanguageSource.h"

#include <map>

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

TextView Trim(TextView s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

Text DecodeUtf16(const std::vector<uint8_t>& bytes, size_t start, bool bigEndian) {
  Text out;
  out.reserve(bytes.size() / 2);
  for (size_t i = start; i + 1 < bytes.size(); i += 2) {
    const uint8_t hi = bigEndian ? bytes[i] : bytes[i + 1];
    const uint8_t lo = bigEndian ? bytes[i + 1] : bytes[i];
    out.push_back(static_cast<char16_t>((hi << 8) | lo));
  }
  if ((bytes.size() - start) % 2 != 0) out.push_back(u'\uFFFD');  // a cut last character
  return out;
}

}  // namespace

Text DecodeSourceText(const std::vector<uint8_t>& Bytes) {
  const size_t n = Bytes.size();
  if (n >= 3 && Bytes[0] == 0xEF && Bytes[1] == 0xBB && Bytes[2] == 0xBF)
    return TextFromUtf8(std::string_view(reinterpret_cast<const char*>(Bytes.data()) + 3, n - 3));
  if (n >= 2 && Bytes[0] == 0xFF && Bytes[1] == 0xFE) return DecodeUtf16(Bytes, 2, false);
  if (n >= 2 && Bytes[0] == 0xFE && Bytes[1] == 0xFF) return DecodeUtf16(Bytes, 2, true);
  // No mark: texts of this kind are mostly Latin, so UTF-16 shows as zero
  // bytes in every second place.
  size_t zeroEven = 0, zeroOdd = 0;
  for (size_t i = 0; i < n; ++i) (i % 2 == 0 ? zeroEven : zeroOdd) += Bytes[i] == 0 ? 1 : 0;
  const size_t pairs = n / 2;
  if (pairs > 0 && n % 2 == 0) {
    // "26" without a mark as 32 00 36 00 (hex) has two pairs and two zeros in odd places: 4 > 2
    // and no even zero, so it is little-endian.
    if (zeroOdd * 2 > pairs && zeroEven == 0) return DecodeUtf16(Bytes, 0, false);
    if (zeroEven * 2 > pairs && zeroOdd == 0) return DecodeUtf16(Bytes, 0, true);
  }
  return TextFromUtf8(std::string_view(reinterpret_cast<const char*>(Bytes.data()), n));
}

bool ParseLanguageSource(const Text& Source, TextLines& Lines, LanguageSourceError& Error) {
  TextLines out;
  std::map<Text, size_t> seen;  // key -> line where it was given first
  size_t lineNo = 0;
  size_t pos = 0;
  const size_t n = Source.size();
  // The bound includes n, so text that ends in a line break yields one more empty line, which is
  // skipped as blank.
  while (pos <= n) {
    size_t end = pos;
    while (end < n && Source[end] != u'\r' && Source[end] != u'\n') ++end;
    ++lineNo;
    const Text line = Source.substr(pos, end - pos);
    if (end < n && Source[end] == u'\r' && end + 1 < n && Source[end + 1] == u'\n') ++end;
    pos = end + 1;

    const TextView content = Trim(line);
    if (content.empty() || content.front() == u';' || content.front() == u'#') continue;

    auto fail = [&](const char16_t* message) {
      Error.Line = lineNo;
      Error.Message = message;
      return false;
    };
    // DecodeLanguageText stops at the first NUL, so one let through here would cut off all later
    // texts.
    if (line.find(char16_t(0)) != Text::npos) return fail(u"the line holds a NUL character");
    const size_t eq = line.find(u'=');
    if (eq == Text::npos) return fail(u"no \"=\" between number and text");
    TextView key = Trim(TextView(line).substr(0, eq));
    bool hint = false;
    if (!key.empty() && (key.back() == u'h' || key.back() == u'H')) {
      hint = true;
      key.remove_suffix(1);
    }
    int32_t number = 0;
    // The digit test rules out signs and inner blanks, so "26 h" is refused; TryTextToInt then has
    // to fit the number into 32 bits.
    const bool digitsOnly = !key.empty() && key.find_first_not_of(u"0123456789") == TextView::npos;
    if (!digitsOnly || !TryTextToInt(key, number)) return fail(u"the key before \"=\" is not a text number");

    // Duplicates are compared in this form, so "26" and "0026" collide, while "26" and "26h" do
    // not.
    const Text normal = hint ? LangHintKey(number) : LangTextKey(number);
    const auto [it, fresh] = seen.emplace(normal, lineNo);
    if (!fresh) {
      Error.Line = lineNo;
      Error.Message = u"number " + normal + u" was already given in line " + UIntToText(it->second);
      return false;
    }
    out.push_back(normal + u"=" + line.substr(eq + 1));
  }
  Lines = std::move(out);
  return true;
}
