// Snapshots of vector objects taken at presses, in the view's own list or
// in its processing component's, and put back.
#include <gtest/gtest.h>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/processing/imagingproc.h"
#include "imaging/views/imagingvect.h"
#include "imaging/views/tests/ManyObjects.h"

namespace imaging {
namespace {

TEST(VectUndoTest, OwnListKeepsTheNewestUpToItsLimit) {
  const struct {
    int limit;
    bool autoUndo;
    int kept, events;
  } cases[] = {{3, true, 3, 5}, {0, true, 0, 0}, {3, false, 0, 0}, {1, true, 1, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    TImagingVect view;
    view.ObjAutoUndo = c.autoUndo;
    view.ObjUndoLimit = c.limit;
    int events = 0;
    view.SetOnSaveUndo([&](platform::TObject*, TIEUndoSource source) {
      EXPECT_EQ(source, ieuObject);
      ++events;
    });
    for (int i = 0; i < 5; ++i) {
      view.SaveUndoAtPress();
      TIEVRecord r;
      r.Kind = i == 0 ? vkNone : vkBox;  // no kind: still a readable snapshot
      r.X1 = i;                          // each press moves things along
      view.AddObject(r);
    }
    EXPECT_EQ(view.ObjectUndoCount(), c.kept);
    EXPECT_EQ(events, c.events);
    if (c.kept == 0) {
      EXPECT_FALSE(view.UndoObjects());
      continue;
    }
    // The newest snapshot was taken before the fifth object came; the
    // object of no kind is not kept.
    ASSERT_TRUE(view.UndoObjects());
    EXPECT_EQ(view.ObjectsCount(), 3);
    EXPECT_EQ(view.ObjectUndoCount(), c.kept - 1);
  }
}

// Snapshots of a view beyond the bound for one block undo; one that cannot
// be read (taken when a larger bound held) raises with the objects as they
// are, and leaves the list, so that the snapshot before it comes next.
TEST(VectUndoTest, AViewBeyondTheBoundUndoesAndAnUnreadableSnapshotChangesNothing) {
  viewtest::ObjectBudget budget;
  TImagingVect view;
  view.ObjAutoUndo = true;
  view.ObjUndoLimit = 5;
  viewtest::AddBoxes(view, viewtest::kManyBoxes, true);
  view.SaveUndoAtPress();
  view.AddObject(TIEVRecord{});
  {
    viewtest::ObjectBudget larger(int64_t(1) << 30);
    view.SaveUndoAtPress();
  }
  TIEVRecord last;
  last.Kind = vkEllipse;
  last.X1 = 55;
  view.AddObject(last);
  ASSERT_EQ(view.ObjectUndoCount(), 2);
  EXPECT_THROW(view.UndoObjects(), EIEStreamCorrupt);
  ASSERT_EQ(view.ObjectsCount(), viewtest::kManyBoxes + 2);
  EXPECT_EQ(view.GetObjectRecord(viewtest::kManyBoxes + 1)->X1, 55);
  EXPECT_EQ(view.ObjectUndoCount(), 1);
  ASSERT_TRUE(view.UndoObjects());
  EXPECT_EQ(view.ObjectsCount(), viewtest::kManyBoxes);
  EXPECT_EQ(view.ObjectUndoCount(), 0);
}

TEST(VectUndoTest, APressThatChangesNothingLeavesNoSnapshot) {
  for (const TIEVUndoMode mode : {ieumSeparated, ieumShared}) {
    SCOPED_TRACE(mode);
    TImagingVect view;
    view.ObjAutoUndo = true;
    view.ObjUndoMode = mode;
    view.ObjUndoLimit = 5;
    view.GetIEBitmap()->Allocate(8, 8, ie24RGB);
    view.Update();
    TImagingProc* proc = view.GetProc();
    proc->SetUndoLimit(10);
    proc->SaveUndo(ieuImage);
    const auto count = [&] {
      return mode == ieumSeparated ? view.ObjectUndoCount() : proc->UndoCount();
    };
    const int before = count();
    view.SaveUndoAtPress();
    EXPECT_EQ(count(), before + 1);
    if (mode == ieumShared) {
      EXPECT_EQ(proc->GetUndoSource(proc->UndoCount() - 1), ieuObject);
      proc->SaveUndo(ieuImage);  // a newer entry of another kind stays
    }
    view.DropUndoOfUnchangedPress();
    EXPECT_EQ(count(), mode == ieumSeparated ? before : before + 1);
    if (mode == ieumShared) {
      EXPECT_EQ(proc->GetUndoSource(0), ieuImage);
      EXPECT_EQ(proc->GetUndoSource(1), ieuImage);
    }
  }
}

TEST(VectUndoTest, RemovingAllObjectsCanBeUndone) {
  TImagingVect view;
  view.ObjAutoUndo = true;
  TIEVRecord r;
  r.Kind = vkEllipse;
  view.AddObject(r);
  view.RemoveAllObjects();
  EXPECT_EQ(view.ObjectsCount(), 0);
  ASSERT_TRUE(view.UndoObjects());
  ASSERT_EQ(view.ObjectsCount(), 1);
  EXPECT_EQ(view.GetObjectRecord(0)->Kind, vkEllipse);
}

}  // namespace
}  // namespace imaging
