// Undo of vector objects: snapshots of the objects taken at each press
// when auto-undo is on, kept in the view's own list or in the undo list of
// its processing component.
#include "imaging/processing/imagingproc.h"
#include "imaging/views/imagingvect.h"
#include "platform/Classes.h"

namespace imaging {

void TImagingVect::SaveUndoAtPress() {
  undoTakenAtPress_ = ObjAutoUndo;
  if (!ObjAutoUndo) return;
  if (ObjUndoMode == ieumSeparated)
    SaveObjectUndo();
  else
    GetProc()->SaveUndo(ieuObject);
}

void TImagingVect::SaveObjectUndo() {
  if (ObjUndoLimit <= 0) return;
  auto snapshot = std::make_unique<platform::TMemoryStream>();
  SaveObjectsToStream(*snapshot);
  while (static_cast<int>(objectUndo_.size()) >= ObjUndoLimit)
    objectUndo_.erase(objectUndo_.begin());
  objectUndo_.push_back(std::move(snapshot));
  if (TIESaveUndoEvent e = GetOnSaveUndo()) e(this, ieuObject);
}

void TImagingVect::DropLastObjectUndo() {
  if (!objectUndo_.empty()) objectUndo_.pop_back();
}

void TImagingVect::ClearObjectUndo() {
  objectUndo_.clear();
}

void TImagingVect::DropUndoOfUnchangedPress() {
  if (!ObjAutoUndo || !undoTakenAtPress_) return;
  undoTakenAtPress_ = false;
  if (ObjUndoMode == ieumSeparated) {
    DropLastObjectUndo();
    return;
  }
  // The processing component names sources from the oldest entry and
  // removes entries counted from the newest.
  TImagingProc* proc = GetProc();
  const int n = proc->UndoCount();
  for (int i = n; i-- > 0;)
    if (proc->GetUndoSource(i) == ieuObject) {
      proc->ClearUndoAt(n - 1 - i);
      return;
    }
}

bool TImagingVect::UndoObjects() {
  if (objectUndo_.empty()) return false;
  // Taken off the list first: a snapshot that cannot be read raises with
  // the objects as they were, and the undo before it is the next one.
  const std::unique_ptr<platform::TMemoryStream> s = std::move(objectUndo_.back());
  objectUndo_.pop_back();
  s->SetPosition(0);
  return LoadObjectsFromStream(*s);
}

bool TImagingVect::SaveUndoState(TIEUndoSource source, platform::TMemoryStream& stream) {
  switch (source) {
    case ieuObject:
      SaveObjectsToStream(stream);
      return true;
    case ieuObjectsAndLayers:
      SaveAllToStream(stream);
      return true;
    default:
      return TImagingView::SaveUndoState(source, stream);
  }
}

void TImagingVect::LoadUndoState(TIEUndoSource source, platform::TMemoryStream& stream) {
  switch (source) {
    case ieuObject:
      LoadObjectsFromStream(stream);
      break;
    case ieuObjectsAndLayers:
      LoadAllFromStream(stream);
      break;
    default:
      TImagingView::LoadUndoState(source, stream);
  }
}

}  // namespace imaging
