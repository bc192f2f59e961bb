/*
 * Checks the built-in skins twice over. Each archive is first read raw, to prove that every bitmap
 * its ini names can be fetched and decoded; then the same store item is loaded as a finished skin,
 * to prove that the listed sections arrived with pictures and usable frame counts. The store
 * filled at the start feeds both halves.
 */
#include "skinning/skins/BuiltinSkins.h"

#include <gtest/gtest.h>

#include "skinning/SkinData.h"
#include "skinning/SkinIni.h"
#include "skinning/SkinRead.h"
#include "skinning/SkinStore.h"

using namespace skinning;

TEST(BuiltinSkins, EachLoadsAndHandsOutEveryBitmapItNames) {
  TSkinStore store;
  AddBuiltinSkins(store);
  // Fatal, because the loop below indexes four items; their order must match the names.
  ASSERT_EQ(store.Store().Count(), 4);
  const char* names[] = {"Flat", "Dark", "Light", "Shaped"};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(names[i]);
    TSkinCollectionItem& item = store.Store().Items(i);
    EXPECT_EQ(item.Name(), names[i]);

    TSkinReader reader;
    ASSERT_TRUE(reader.ReadArchive(item.Data()));
    platform::TMemoryStream member;
    std::string iniName;
    reader.FindMember(".ini", member, iniName);
    ASSERT_EQ(iniName, "skin.ini");
    TQuickIni ini;
    ini.LoadFromStream(&member);
    int named = 0;
    for (const std::string& line : ini.Lines()) {
      const std::string key = TQuickIni::KeyOf(line), value = TQuickIni::ValueOf(line, key);
      // The length is tested first: for a shorter value size() - 4 would wrap round and substr
      // would throw.
      if (value.size() < 4 || value.substr(value.size() - 4) != ".bmp") continue;
      SCOPED_TRACE(value);
      ++named;
      reader.GetMember(value, member);
      ASSERT_GT(member.Size(), 0);
      platform::TBitmap bitmap;
      bitmap.LoadFromStream(member);
      EXPECT_FALSE(bitmap.Empty());
    }
    // Keeps the loop above from passing emptily when the ini names few bitmaps or none.
    EXPECT_GT(named, 30);

    TSkinData data;
    data.LoadSkinFromStore(store, i);
    ASSERT_FALSE(data.SkinEmpty());
    const TSkinDefinition& s = data.Skin();
    // Sections every built-in skin must define; a missing one ends the test at the fatal check,
    // before its pointer is used.
    for (const char* section : {"Buttons",
                                "Tabs",
                                "UpDown.Horz",
                                "UpDown.Vert",
                                "SunkEdge",
                                "ExtraImages",
                                "ComboButton",
                                "ComboxArrow",
                                "GroupBoxEdge",
                                "Toolbar",
                                "ToolBars",
                                "Progress",
                                "Progress.Chunk",
                                "GroupBox",
                                "StatusBarEdges",
                                "Tab.Pane",
                                "Headerbar",
                                "Personality",
                                "MenuItem",
                                "MenuBackground",
                                "Scrollbar",
                                "HorzScroll",
                                "VertScroll",
                                "HorzScrollThumb",
                                "VertScrollThumb",
                                "Trackbar.ThumbHorz",
                                "Trackbar.ThumbVert",
                                "Trackbar.ThumbLeft",
                                "Trackbar.ThumbRight",
                                "Trackbar.ThumbUp",
                                "Trackbar.ThumbDown",
                                "Track",
                                "TRACKVERT",
                                "Left",
                                "Right",
                                "Top",
                                "Bottom"}) {
      SCOPED_TRACE(section);
      const TDataSkinObject* o = s.Find(section);
      ASSERT_NE(o, nullptr);
      EXPECT_FALSE(o->Bitmap.Empty());
      EXPECT_GE(o->Frame, 1);
      EXPECT_EQ(
          o->Bitmap.Width() %
              (section == std::string("Top") || section == std::string("Bottom") ? 1 : o->Frame),
          0);
    }
    // Three buttons come first and three more follow, so index 3 is the first of the second group.
    EXPECT_EQ(s.SysButtons.size(), 3u + 3u);
    EXPECT_FALSE(s.SysButtons[3]->Bitmap.Empty());  // the MDI controls
    EXPECT_TRUE(s.ColorSet[csButtonFace]);
  }
}
