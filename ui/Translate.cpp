/*
 * Walks the registered windows and gives each tagged component the text that its number selects
 * from the language table. TranslateForm handles the window first and then descends through
 * everything it owns. TranslateComponent offers the present caption to the lookup and strips state
 * markers from the result before it becomes the new caption; which markers count depends on the
 * kind of component.
 */
#include "Translate.h"

#include <algorithm>

#include "Application.h"
#include "Edits.h"
#include "language/Language.h"

std::vector<ui::Form*> FormList;

namespace {

void ForgetForm(ui::Form& Destroyed) {
  FormList.erase(std::remove(FormList.begin(), FormList.end(), &Destroyed), FormList.end());
}

}  // namespace

void RegisterForms(std::initializer_list<ui::Form*> Forms) {
  // A registered window leaves the list when it is destroyed.
  ui::SetFormDestroyedHook(&ForgetForm);
  for (ui::Form* f : Forms) {
    // Null pointers and windows already listed are skipped, so registering a window twice keeps
    // its first position.
    if (f && std::find(FormList.begin(), FormList.end(), f) == FormList.end()) FormList.push_back(f);
  }
}

void TranslateAllForms() {
  for (ui::Form* f : FormList) {
    TranslateForm(f);
    ui::ProcessMessages();
  }
}

namespace {

void TranslateOwned(ui::Component& C) {
  for (ui::Component* child : C.Components()) {
    if (child->GetTag() != 0) TranslateComponent(*child, child->GetTag());
    TranslateOwned(*child);
  }
}

}  // namespace

void TranslateForm(ui::Form* Window) {
  if (!Window) return;
  if (Window->GetTag() != 0) TranslateComponent(*Window, Window->GetTag());
  TranslateOwned(*Window);
}

// Without a match S stays untouched. "Weiter##" with the marker "##" becomes "Weiter" and gives
// true.
bool TakeMarker(Text& S, TextView Marker) {
  const size_t at = S.find(Marker);
  if (at == Text::npos) return false;
  S.erase(at, Marker.size());
  return true;
}

void TranslateComponent(ui::Component& C, int32_t Number) {
  using ui::Kind;
  const Kind kind = C.GetKind();
  auto hint = [&] { C.SetHint(GetLangHint(Number, C.GetHint())); };
  // Works both ways: a text without "##" enables the component, overriding a state set earlier.
  auto enabledMarker = [](Text& t, ui::Component& c) { c.SetEnabled(!TakeMarker(t, u"##")); };
  auto visibleMarker = [](Text& t, ui::Component& c) { c.SetVisible(!TakeMarker(t, u"#-")); };
  // Works one way only: without "#*" the present check state stays.
  auto checkedMarker = [](Text& t, ui::Component& c) {
    if (TakeMarker(t, u"#*")) c.SetChecked(true);
  };

  switch (kind) {
    case Kind::Label:
    case Kind::StaticText: {
      hint();
      Text t = GetLangText(Number, C.GetCaption());
      enabledMarker(t, C);
      visibleMarker(t, C);
      C.SetCaption(t);
      break;
    }
    case Kind::CheckBox: {
      hint();
      Text t = GetLangText(Number, C.GetCaption());
      checkedMarker(t, C);
      visibleMarker(t, C);
      C.SetCaption(t);
      break;
    }
    case Kind::Form: {
      auto& form = static_cast<ui::Form&>(C);
      hint();
      Text t = GetLangText(Number, C.GetCaption());
      enabledMarker(t, C);
      form.SetWindowState(TakeMarker(t, u"#+") ? ui::WindowState::Maximized : ui::WindowState::Normal);
      C.SetCaption(t);
      break;
    }
    case Kind::GroupBox: {
      C.SetCaption(GetLangText(Number, C.GetCaption()));
      hint();
      break;
    }
    case Kind::LabeledEdit: {
      auto& edit = static_cast<ui::LabeledEdit&>(C);
      hint();
      // The visible text belongs to the label that the edit owns, so it is read there and written
      // back through SetLabelCaption, which also moves the label to fit its new size.
      Text t = GetLangText(Number, edit.EditLabel().GetCaption());
      enabledMarker(t, C);
      visibleMarker(t, C);
      edit.SetLabelCaption(t);
      break;
    }
    case Kind::RadioButton: {
      hint();
      Text t = GetLangText(Number, C.GetCaption());
      enabledMarker(t, C);
      checkedMarker(t, C);
      visibleMarker(t, C);
      C.SetCaption(t);
      break;
    }
    case Kind::Button: {
      hint();
      C.SetCaption(GetLangText(Number, C.GetCaption()));
      break;
    }
    case Kind::StatusBar:
      hint();
      break;
    default:
      break;
  }
}
