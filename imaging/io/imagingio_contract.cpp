#include "imaging/io/imagingio_contract.h"

namespace imaging {

void IEProgressBegin(TIEProgressRecord& progress, int units) {
  progress.Step = units > 0 ? 100.0 / units : 0;
  progress.Value = -1;
}

bool IEProgressStep(TIEProgressRecord& progress, int unit) {
  int per = static_cast<int>(unit * progress.Step);
  if (progress.OnProgress && per != progress.Value) {
    progress.Value = per;
    progress.OnProgress(progress.Sender, per);
  }
  return progress.Aborted();
}

}  // namespace imaging
