#include "Accessibility.h"

#include <commctrl.h>
#include <ole2.h>
#include <oleacc.h>

#include "Component.h"
#include "WindowClasses.h"
#include "text/Text.win.h"

namespace ui::detail {

namespace {

using CreateStdFn = HRESULT(WINAPI*)(HWND, LONG, REFIID, void**);
using LresultFn = LRESULT(WINAPI*)(REFIID, WPARAM, LPUNKNOWN);

struct OleAcc {
  CreateStdFn CreateStd = nullptr;
  LresultFn Lresult = nullptr;
};

// The library from the system folder only, loaded once.
const OleAcc& Library() {
  static const OleAcc lib = [] {
    OleAcc l;
    if (HMODULE m = LoadLibraryExW(L"oleacc.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
      l.CreateStd = reinterpret_cast<CreateStdFn>(reinterpret_cast<void*>(GetProcAddress(m, "CreateStdAccessibleObject")));
      l.Lresult = reinterpret_cast<LresultFn>(reinterpret_cast<void*>(GetProcAddress(m, "LresultFromObject")));
    }
    return l;
  }();
  return lib;
}

bool IsSelf(const VARIANT& Child) { return Child.vt == VT_I4 && Child.lVal == CHILDID_SELF; }

// The system's client object of a control with the name (and, for the
// control itself, the help text) taken from its component each time it is
// asked, so that a translated label or a new step label is read as shown.
class NamedObject final : public IAccessible {
 public:
  NamedObject(HWND Wnd, IAccessible* Inner) : wnd_(Wnd), inner_(Inner) {}
  ~NamedObject() { inner_->Release(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID Id, void** Out) override {
    if (!Out) return E_POINTER;
    if (Id == IID_IUnknown || Id == IID_IDispatch || Id == IID_IAccessible) {
      *Out = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    // The children's enumeration and the window of the system's object.
    if (Id == IID_IEnumVARIANT || Id == IID_IOleWindow) return inner_->QueryInterface(Id, Out);
    *Out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* N) override { return inner_->GetTypeInfoCount(N); }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT I, LCID L, ITypeInfo** T) override { return inner_->GetTypeInfo(I, L, T); }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID R, LPOLESTR* N, UINT C, LCID L, DISPID* D) override {
    return inner_->GetIDsOfNames(R, N, C, L, D);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID D, REFIID R, LCID L, WORD F, DISPPARAMS* P, VARIANT* V, EXCEPINFO* E,
                                   UINT* A) override {
    return inner_->Invoke(D, R, L, F, P, V, E, A);
  }

  HRESULT STDMETHODCALLTYPE get_accName(VARIANT Child, BSTR* Name) override {
    if (!Name) return E_POINTER;
    if (IsSelf(Child)) {
      if (const Component* c = FromHandle(wnd_)) {
        const Text name = c->AccessibleName();
        if (!name.empty()) {
          *Name = SysAllocString(W(name));
          return *Name ? S_OK : E_OUTOFMEMORY;
        }
      }
    }
    return inner_->get_accName(Child, Name);
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT Child, BSTR* Help) override {
    if (!Help) return E_POINTER;
    if (IsSelf(Child)) {
      if (const Component* c = FromHandle(wnd_); c && !c->GetHint().empty()) {
        *Help = SysAllocString(W(c->GetHint()));
        return *Help ? S_OK : E_OUTOFMEMORY;
      }
    }
    return inner_->get_accHelp(Child, Help);
  }

  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** P) override { return inner_->get_accParent(P); }
  HRESULT STDMETHODCALLTYPE get_accChildCount(long* N) override { return inner_->get_accChildCount(N); }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT C, IDispatch** D) override { return inner_->get_accChild(C, D); }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT C, BSTR* V) override { return inner_->get_accValue(C, V); }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT C, BSTR* D) override {
    return inner_->get_accDescription(C, D);
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT C, VARIANT* R) override { return inner_->get_accRole(C, R); }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT C, VARIANT* S) override { return inner_->get_accState(C, S); }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* F, VARIANT C, long* T) override {
    return inner_->get_accHelpTopic(F, C, T);
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT C, BSTR* K) override {
    return inner_->get_accKeyboardShortcut(C, K);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* C) override { return inner_->get_accFocus(C); }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* C) override { return inner_->get_accSelection(C); }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT C, BSTR* A) override {
    return inner_->get_accDefaultAction(C, A);
  }
  HRESULT STDMETHODCALLTYPE accSelect(long F, VARIANT C) override { return inner_->accSelect(F, C); }
  HRESULT STDMETHODCALLTYPE accLocation(long* X, long* Y, long* W, long* H, VARIANT C) override {
    return inner_->accLocation(X, Y, W, H, C);
  }
  HRESULT STDMETHODCALLTYPE accNavigate(long D, VARIANT S, VARIANT* E) override { return inner_->accNavigate(D, S, E); }
  HRESULT STDMETHODCALLTYPE accHitTest(long X, long Y, VARIANT* C) override { return inner_->accHitTest(X, Y, C); }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT C) override { return inner_->accDoDefaultAction(C); }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT C, BSTR N) override { return inner_->put_accName(C, N); }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT C, BSTR V) override { return inner_->put_accValue(C, V); }

 private:
  HWND wnd_;
  IAccessible* inner_;
  LONG refs_ = 1;
};

LRESULT CALLBACK NamedControl(HWND Wnd, UINT Msg, WPARAM W, LPARAM L, UINT_PTR, DWORD_PTR) {
  if (Msg == WM_GETOBJECT && static_cast<LONG>(L) == static_cast<LONG>(OBJID_CLIENT)) {
    const OleAcc& lib = Library();
    const Component* c = FromHandle(Wnd);
    if (lib.CreateStd && lib.Lresult && c && (!c->AccessibleName().empty() || !c->GetHint().empty())) {
      IAccessible* inner = nullptr;
      if (SUCCEEDED(lib.CreateStd(Wnd, OBJID_CLIENT, IID_IAccessible, reinterpret_cast<void**>(&inner))) && inner) {
        auto* named = new NamedObject(Wnd, inner);
        const LRESULT result = lib.Lresult(IID_IAccessible, W, named);
        named->Release();
        return result;
      }
    }
  }
  if (Msg == WM_NCDESTROY) RemoveWindowSubclass(Wnd, &NamedControl, 2);
  return DefSubclassProc(Wnd, Msg, W, L);
}

}  // namespace

void GiveAccessibleName(HWND Wnd) { SetWindowSubclass(Wnd, &NamedControl, 2, 0); }

}  // namespace ui::detail
