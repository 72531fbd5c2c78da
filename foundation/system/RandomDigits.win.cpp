/*
 * Draws bytes from the system's generator and spells each as two hexadecimal digits.
 */
#include "system/RandomDigits.h"

#include <windows.h>
#include <bcrypt.h>

#include <vector>

Text RandomHexDigits(size_t Bytes) {
  std::vector<unsigned char> random(Bytes);
  if (!BCRYPT_SUCCESS(
          BCryptGenRandom(nullptr, random.data(), static_cast<ULONG>(random.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    return Text();
  static constexpr char16_t kDigits[] = u"0123456789abcdef";
  Text digits;
  for (const unsigned char byte : random) {
    // High half first: 0xA7 becomes "a7", and a small byte keeps its leading zero.
    digits += kDigits[byte >> 4];
    digits += kDigits[byte & 15];
  }
  return digits;
}
