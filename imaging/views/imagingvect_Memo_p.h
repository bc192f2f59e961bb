// What a memo's drawing and its editing in place share: the formatted text
// control set up from the record, and the record's text and formats lent to
// the control and taken back.
#pragma once

#include "imaging/views/ietextcontrol.h"
#include "imaging/views/imagingvect.h"

namespace imaging {

// CharSet: the view's font's, which the memo's bytes are read in.
void SetUpMemoControl(TIETextControl& c, const TIEVRecord& rec, double zoom, uint8_t charSet);
void LendMemo(TIETextControl& c, TIEVRecord& rec);
void TakeMemoBack(TIETextControl& c, TIEVRecord& rec);

}  // namespace imaging
