/*
 * Checks which values the scanner and print preview settings start with, and that SetDefaults
 * brings changed scanner settings back to them. The settings either belong to a TImagingIO, which
 * they name as their owner, or stand alone with a null owner and a flag that turns on the feeder
 * and page fields. The tests read the public fields directly and need no scanner.
 */
#include "imaging/io/imagingio_settings.h"

#include <gtest/gtest.h>

#include <cstring>

#include "imaging/io/imagingio.h"

using namespace imaging;

TEST(ScannerSettingsTest, DefaultsFollowTheOwnersKind) {
  TImagingIO io;
  TIETWainParams& single = io.TWainParams();
  TIETWainParams multi(nullptr, true);
  EXPECT_FALSE(single.FeederEnabled || single.AutoFeed || single.AcquireAllPages);
  EXPECT_TRUE(multi.FeederEnabled && multi.AutoFeed && multi.AcquireAllPages);
  for (TIETWainParams* p : {&single, &multi}) {
    EXPECT_TRUE(p->VisibleDialog);
    EXPECT_FALSE(p->ShowSettingsOnly);
    EXPECT_DOUBLE_EQ(p->Gamma, 2.2);
    EXPECT_EQ(p->Units, -2);
    EXPECT_DOUBLE_EQ(p->PageWidth, -1.0);
    EXPECT_EQ(p->TransferCount, -1);
    EXPECT_EQ(p->Copies, 1);
    EXPECT_TRUE(p->BufferedTransfer && p->AutoBrightness && p->AutoDeskew);
  }
  EXPECT_EQ(single.Owner(), &io);
  TIOPrintPreviewParams& print = io.PrintPreviewParams();
  EXPECT_DOUBLE_EQ(print.MarginLeft, 1.0);
  EXPECT_EQ(print.Position, 4);
  EXPECT_EQ(print.Size, 1);
  EXPECT_DOUBLE_EQ(print.Width, -1.0);
  EXPECT_DOUBLE_EQ(print.Gamma, 1.0);
}

// Blocks, lists, the data stream, a number and a string are filled first, so a reset that skipped
// one of them would fail its check.
TEST(ScannerSettingsTest, SetDefaultsFreesBlocksAndEmptiesLists) {
  TIETWainParams p(nullptr, false);
  std::memset(p.AddBlock(64), 7, 64);
  p.AddBlock(16);
  p.XResolutions.Add(300.0);
  p.PixelTypes.Add(2);
  p.Data.Write("abc", 3);
  p.Gamma = 1.0;
  p.SourceName = "flatbed";
  p.SetDefaults();
  EXPECT_EQ(p.BlockCount(), 0);
  EXPECT_EQ(p.XResolutions.Count(), 0);
  EXPECT_EQ(p.PixelTypes.Count(), 0);
  EXPECT_EQ(p.Data.Size(), 0);
  EXPECT_DOUBLE_EQ(p.Gamma, 2.2);
  EXPECT_TRUE(p.SourceName.empty());
}
