#include "imaging/io/imagingio_contract.h"

namespace imaging {

void IEProgressBegin(TIEProgressRecord& progress, int units) {
  progress.Step = units > 0 ? 100.0 / units : 0;
  progress.Value = -1;
}

bool IEProgressStep(TIEProgressRecord& progress, int unit) {
  int per = static_cast<int>(unit * progress.Step);
  // The closing 100 belongs to whoever started the work (the component's
  // finish), so reporting it here would repeat it.
  if (progress.OnProgress && per != progress.Value && per < 100) {
    progress.Value = per;
    progress.OnProgress(progress.Sender, per);
  }
  return progress.Aborted();
}

}  // namespace imaging
