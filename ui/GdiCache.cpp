/*
 * Looks up a font or brush in a static map by its value and creates it on the first request, so
 * equal values share one handle.
 */
#include "GdiCache.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace ui {

HFONT CachedFont(const FontSpec& F) {
  static std::map<std::tuple<Text, int, bool>, HFONT> cache;
  auto key = std::make_tuple(F.Name, F.Height, F.Bold);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  LOGFONTW lf{};
  // A negative height asks for the character height; a positive one would mean the cell height,
  // with the internal leading included.
  lf.lfHeight = -F.Height;
  lf.lfWeight = F.Bold ? FW_BOLD : FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = DEFAULT_QUALITY;
  // Leaves room for the terminator, which the zeroed structure supplies: of a longer face name the
  // first 31 characters are used.
  Text name = F.Name.substr(0, LF_FACESIZE - 1);
  std::copy(name.begin(), name.end(), reinterpret_cast<char16_t*>(lf.lfFaceName));
  HFONT font = CreateFontIndirectW(&lf);
  cache.emplace(key, font);
  return font;
}

HBRUSH CachedBrush(COLORREF C) {
  static std::map<COLORREF, HBRUSH> cache;
  auto it = cache.find(C);
  if (it != cache.end()) return it->second;
  HBRUSH b = CreateSolidBrush(C);
  cache.emplace(C, b);
  return b;
}

}  // namespace ui
