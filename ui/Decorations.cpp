#include "Decorations.h"

#include <ole2.h>
#include <olectl.h>

#include <algorithm>

#include "system/DebugLog.h"
#include "GdiCache.h"
#include "system/SystemErrors.h"

namespace ui {

Picture::Picture(Component* Owner, Text Name) : Component(Owner, Kind::Picture, std::move(Name)) {}

Picture::~Picture() {
  // picture_ holds one COM reference, given back here or when another picture replaces it.
  if (picture_) picture_->Release();
}

bool Picture::LoadFromMemory(const void* Data, size_t Size) {
  // CreateStreamOnHGlobal needs movable memory. Since Data is copied, the caller may free its
  // buffer after the call.
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, Size);
  if (!mem) return false;
  void* p = GlobalLock(mem);
  std::copy_n(static_cast<const char*>(Data), Size, static_cast<char*>(p));
  GlobalUnlock(mem);
  IStream* stream = nullptr;
  // TRUE hands the memory to the stream, which frees it on its last Release. Only if no stream was
  // made must it be freed here.
  if (FAILED(CreateStreamOnHGlobal(mem, TRUE, &stream))) {
    GlobalFree(mem);
    return false;
  }
  IPicture* picture = nullptr;
  HRESULT hr = OleLoadPicture(stream, static_cast<LONG>(Size), FALSE, IID_IPicture, reinterpret_cast<void**>(&picture));
  stream->Release();
  if (FAILED(hr) || !picture) {
    DebugLog(3, 0, Fmt(u"Bild %s kann nicht gelesen werden: %s", GetName(), ErrorCodeText(static_cast<uint32_t>(hr), true)));
    return false;
  }
  // The old picture is released only now, so a failed load leaves it on show.
  if (picture_) picture_->Release();
  picture_ = picture;
  InvalidateInContainer();
  return true;
}

bool Picture::LoadFromResource(int Id) {
  HRSRC res = FindResourceW(nullptr, MAKEINTRESOURCEW(Id), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  if (!res) return false;
  HGLOBAL loaded = LoadResource(nullptr, res);
  // The pointer leads into the loaded module and needs no unlocking or freeing.
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return false;
  return LoadFromMemory(data, SizeofResource(nullptr, res));
}

void Picture::PaintContent(HDC Dc, const RECT&) {
  if (!picture_) return;
  OLE_XSIZE_HIMETRIC w = 0;
  OLE_YSIZE_HIMETRIC h = 0;
  picture_->get_Width(&w);
  picture_->get_Height(&h);
  const RECT r = PixelRect();
  picture_->Render(Dc, r.left, r.top, r.right - r.left, r.bottom - r.top, 0, h, w, -h, nullptr);
}

GradientPanel::GradientPanel(Component* Owner, Text Name, GradientColors C)
    : Component(Owner, Kind::GradientPanel, std::move(Name)), colors_(C) {}

void GradientPanel::PaintContent(HDC Dc, const RECT&) {
  auto vertex = [](int x, int y, COLORREF c) {
    TRIVERTEX v{};
    v.x = x;
    v.y = y;
    v.Red = static_cast<COLOR16>(GetRValue(c) << 8);
    v.Green = static_cast<COLOR16>(GetGValue(c) << 8);
    v.Blue = static_cast<COLOR16>(GetBValue(c) << 8);
    return v;
  };
  const RECT p = PixelRect();
  TRIVERTEX v[2] = {vertex(p.left, p.top, colors_.Face), vertex(p.right, p.bottom, colors_.Gradient)};
  GRADIENT_RECT gr{0, 1};
  GradientFill(Dc, v, 2, &gr, 1, GRADIENT_FILL_RECT_V);
  RECT top{p.left, p.top, p.right, p.top + 1};
  FillRect(Dc, &top, CachedBrush(colors_.LightEdge));
  RECT bottom{p.left, p.bottom - 1, p.right, p.bottom};
  FillRect(Dc, &bottom, CachedBrush(colors_.DarkEdge));
}

Line::Line(Component* Owner, Text Name) : Component(Owner, Kind::Line, std::move(Name)) {}

void Line::PaintContent(HDC Dc, const RECT&) {
  RECT r = PixelRect();
  r.bottom = std::max(r.bottom, r.top + 2);
  DrawEdge(Dc, &r, EDGE_ETCHED, BF_TOP);
}

}  // namespace ui
