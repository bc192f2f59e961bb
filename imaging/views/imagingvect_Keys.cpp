// Keys over the vector view: Esc and F2 end and start editing a text in
// place; the one selected plug-in object hears every key after the view.
#include "imaging/views/imagingvect.h"
#include "platform/Controls.h"

namespace imaging {

namespace {
constexpr uint16_t kVkF2 = platform::VK_F1 + 1;
}  // namespace

void TImagingVect::KeyDown(uint16_t& key, uint16_t shift) {
  if (key == platform::VK_ESCAPE) {
    EndTextEdit();
    textEdit_ = -1;
  } else if (key == kVkF2 && !selection_.empty()) {
    const TIEVKind k = records_[selection_.front()].Kind;
    if (k == vkText || k == vkMemo) StartTextEdit(selection_.front());
  }
  TImagingView::KeyDown(key, shift);
  if (selection_.size() == 1)
    if (TIEVPlugObject* p = PlugObjectOf(selection_.front())) p->KeyDown(key, shift);
}

bool TImagingVect::WantsSpecialKey(uint16_t charCode, uint16_t shift) {
  if (TImagingView::WantsSpecialKey(charCode, shift)) return true;
  switch (charCode) {
    case platform::VK_LEFT:
    case platform::VK_RIGHT:
    case platform::VK_UP:
    case platform::VK_DOWN:
      return true;
    case platform::VK_ESCAPE:
      return textEdit_ >= 0;
    default:
      return false;
  }
}

}  // namespace imaging
