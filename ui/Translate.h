// Translation of whole windows through the text table: each component with
// a tag number other than 0 takes its caption (and hint) from the table,
// and markers in the looked-up text switch its state.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "Form.h"
#include "text/Text.h"

// Windows registered for translation, in order, without duplicates; a
// window leaves the list when it is destroyed.
extern std::vector<ui::Form*> FormList;

void RegisterForms(std::initializer_list<ui::Form*> Forms);
// TranslateForm for every registered window, processing pending messages
// after each one.
void TranslateAllForms();
// The window itself (when its tag is not 0), then everything it owns, depth
// first in ownership order; a component with tag 0 is skipped but what it
// owns is still visited. Nothing happens for nullptr.
void TranslateForm(ui::Form* Window);
void TranslateComponent(ui::Component& C, int32_t Number);

// Removes the first occurrence of Marker from S; true when there was one.
bool TakeMarker(Text& S, TextView Marker);
