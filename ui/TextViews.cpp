/*
 * Shows read-only documents, RTF in a rich edit control and plain text in an edit control. Each
 * view keeps its content in a member, so it can be set before the window exists; CreateWnd then
 * hands it over. Loading a file reads it completely and checks it before the view changes, so a
 * failure leaves the old content and fills Error. LoadRichEditLibrary has to run before a RichView
 * makes its window, because the library registers the window class.
 */
#include "TextViews.h"

#include <commctrl.h>
#include <richedit.h>

#include <algorithm>
#include <string_view>

#include "system/DllSearch.win.h"
#include "system/SystemErrors.h"
#include "text/Text.win.h"
#include "system/File.h"

namespace ui {

namespace {

const wchar_t* g_richClass = L"RICHEDIT50W";

// The read position during one EM_STREAMIN. Data is not owned and must outlive that call.
struct StreamSource {
  const std::string* Data;
  size_t Pos;
};

// The control calls this until it gets no more bytes: 10000 bytes through a buffer of 4096 arrive
// as 4096, 4096, 1808 and 0. Returning 0 means no error.
DWORD CALLBACK StreamIn(DWORD_PTR Cookie, LPBYTE Buffer, LONG Size, LONG* Read) {
  auto* src = reinterpret_cast<StreamSource*>(Cookie);
  const size_t n = std::min(static_cast<size_t>(Size), src->Data->size() - src->Pos);
  std::copy_n(src->Data->data() + src->Pos, n, Buffer);
  src->Pos += n;
  *Read = static_cast<LONG>(n);
  return 0;
}

// Reads a whole file; others may read and write it meanwhile.
bool ReadWholeFile(const Text& Path, std::string& Out, Text& Error) {
  File file;
  if (!file.OpenForReading(Path, FileShare::ReadWrite, FileReading::Sequential)) {
    Error = ErrorCodeText(file.Error(), true);
    return false;
  }
  std::string data;
  char buffer[65536];
  for (;;) {
    size_t got = 0;
    // The bytes collected so far are the next offset. Reading until nothing comes, not up to a
    // size asked beforehand, copes with a file that grows meanwhile.
    if (!file.ReadAt(data.size(), buffer, sizeof(buffer), got)) {
      Error = ErrorCodeText(file.Error(), true);
      return false;
    }
    if (got == 0) break;
    data.append(buffer, got);
  }
  // Out changes only after the whole file was read.
  Out.swap(data);
  return true;
}

// A read-only text takes the arrow keys to scroll, but lets Tab, Enter and
// Escape go to the window's keyboard navigation.
LRESULT CALLBACK ReadOnlyTextKeys(HWND Wnd, UINT Msg, WPARAM W, LPARAM L, UINT_PTR, DWORD_PTR) {
  if (Msg == WM_GETDLGCODE) return DefSubclassProc(Wnd, Msg, W, L) & ~(DLGC_WANTTAB | DLGC_WANTALLKEYS);
  return DefSubclassProc(Wnd, Msg, W, L);
}

void LetTabLeave(HWND Wnd) { SetWindowSubclass(Wnd, &ReadOnlyTextKeys, 1, 0); }

}  // namespace

void detail::LoadRichEditLibrary() {
  // From the system folder only: a Msftedit.dll beside the program is not
  // taken.
  if (!LoadSystemLibrary(L"Msftedit.dll")) {
    // The older library registers another class name, so the name has to change along with it.
    LoadSystemLibrary(L"riched20.dll");
    g_richClass = L"RichEdit20W";
  }
}

RichView::RichView(Component* Owner, Text Name) : Component(Owner, Kind::RichView, std::move(Name)) {}

void RichView::SetRtf(const std::string& Rtf) {
  rtf_ = Rtf;
  if (!hwnd_) return;
  StreamSource src{&rtf_, 0};
  EDITSTREAM es{};
  es.dwCookie = reinterpret_cast<DWORD_PTR>(&src);
  es.pfnCallback = &StreamIn;
  // Returns only when the text is read, so src may live on the stack.
  SendMessageW(hwnd_, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&es));
}

bool RichView::LoadRtfFile(const Text& Path, Text& Error) {
  std::string data;
  if (!ReadWholeFile(Path, data, Error)) return false;
  // A file shorter than the signature compares as different and is refused too.
  if (data.compare(0, 5, "{\\rtf") != 0) {
    Error = u"Die Datei ist kein RTF-Dokument";
    return false;
  }
  SetRtf(data);
  return true;
}

Text RichView::PlainText() const {
  if (!hwnd_) return {};
  GETTEXTLENGTHEX gl{GTL_DEFAULT, 1200};
  const LRESULT n = SendMessageW(hwnd_, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&gl), 0);
  // One more character for the terminating zero; cb below counts bytes, so 10 characters give 11
  // elements and 22 bytes.
  std::wstring buf(static_cast<size_t>(n) + 1, L'\0');
  GETTEXTEX gt{};
  gt.cb = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
  gt.flags = GT_DEFAULT;
  gt.codepage = 1200;
  SendMessageW(hwnd_, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&gt), reinterpret_cast<LPARAM>(buf.data()));
  return FromW(buf.c_str());
}

void RichView::CreateWnd() {
  MakeControl(g_richClass, ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP,
              WS_EX_CLIENTEDGE);
  SendMessageW(hwnd_, EM_SETTARGETDEVICE, 0, 0);  // wrap at the window's width
  LetTabLeave(hwnd_);
  // Called for the streaming; assigning rtf_ to itself changes nothing.
  if (!rtf_.empty()) SetRtf(rtf_);
}

TextView::TextView(Component* Owner, Text Name) : Component(Owner, Kind::TextView, std::move(Name)) {}

// A lone CR, a lone LF and a CR LF pair each become one CR LF.
void TextView::SetText(const Text& S) {
  // The edit control needs CR LF line ends.
  Text t;
  // Room for some added characters: 1600 reserve 1700.
  t.reserve(S.size() + S.size() / 16);
  for (size_t i = 0; i < S.size(); ++i) {
    const char16_t c = S[i];
    if (c == u'\r') {
      t += u"\r\n";
      // Skips the LF of a pair, which would otherwise add a second line break.
      if (i + 1 < S.size() && S[i + 1] == u'\n') ++i;
    } else if (c == u'\n') {
      t += u"\r\n";
    } else {
      t += c;
    }
  }
  text_ = std::move(t);
  if (hwnd_) SetWindowTextW(hwnd_, W(text_));
}

bool TextView::LoadUtf8File(const Text& Path, Text& Error) {
  std::string data;
  if (!ReadWholeFile(Path, data, Error)) return false;
  std::string_view view(data);
  // The UTF-8 byte order mark is not part of the text.
  if (view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
  SetText(TextFromUtf8(view));
  return true;
}

void TextView::CreateWnd() {
  MakeControl(L"EDIT", ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE);
  SendMessageW(hwnd_, EM_SETLIMITTEXT, 0x7FFFFFFE, 0);
  LetTabLeave(hwnd_);
  // Hands over a text that was set before the window existed.
  SetWindowTextW(hwnd_, W(text_));
}

}  // namespace ui
