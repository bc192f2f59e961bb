// The main window's side of the render report and the run log: the memo
// Dump that shows the log, the report read from the controls, and the log
// saved into the sources folder.
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QRadioButton>

#include "bitmap32/BM32_RangeBars.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/engine/Engine.h"
#include "platform/Forms.h"
#include "ui_MainForm.h"

namespace mosaic {

namespace {

// The text is UTF-8, which QString::fromStdString reads back unchanged, so translated captions
// survive the trip into the report.
std::string TextOf(const QLabel* label) {
  return label->text().toStdString();
}

}  // namespace

// Lines logged before the memo exists are copied in first; the OnAdd callback then appends later
// ones, so the memo keeps the log's order.
void TForm1::CreateRunLogMemo() {
  // The log is never shown; the memo keeps it as the window's text.
  Dump = new QPlainTextEdit(window_);
  // The window is the memo's Qt parent and deletes it.
  Dump->setObjectName(QStringLiteral("Dump"));
  Dump->setReadOnly(true);
  Dump->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  Dump->hide();
  for (const std::string& line : RunLog.Lines())
    Dump->appendPlainText(QString::fromStdString(line));
  // The callback holds this and writes through Dump, so it must not run once the form or the memo
  // is gone.
  RunLog.OnAdd = [this](const std::string& line) {
    Dump->appendPlainText(QString::fromStdString(line));
  };
}

// Whether blending and texture count as done comes from the caller, not from their boxes. The rest
// is read as it stands at the call, so call this before any control is put back:
// ApplyPostProcessing, for one, forces ColBox on for its build and restores it afterwards.
void TForm1::WriteRenderReport(TBuildClock::time_point startTime, bool blended, bool textured,
                               int segmentsPlaced) {
  const Ui::MainForm& ui = *ui_;
  TRenderRecord r;
  // Numbered as the radio buttons are; with none of the first three checked the kind is 4.
  r.Kind = ui.Radio1->isChecked() ? 1 : ui.Radio2->isChecked() ? 2 : ui.Radio3->isChecked() ? 3 : 4;
  r.QBar = ui.QBar->Position();
  r.DistBar = ui.DistBar->Position();
  r.MethodText = ui.MethodBox->currentText().toStdString();
  r.MaskSizeBar = ui.MaskSizeBar->Position();
  r.Blend = blended;
  r.BlendBar = ui.BlendBar->Position();
  r.Colorize = ui.ColBox->isChecked();
  r.ColzBar = ui.ColzBar->Position();
  r.Shadow = ui.ShadBox->isChecked();
  r.ShadowSize = Shade.ShadowSize;
  r.ShadowDepthX = Shade.ShadowDepthX;
  r.ShadowDepthY = Shade.ShadowDepthY;
  r.RandomSequence = ui.RandSeqBox->isChecked();
  r.KeepLuminance = ui.LumBox->isChecked();
  r.Blur = ui.BlurBox->isChecked();
  r.Background = ui.BackgroundBox->isChecked();
  r.Grid = ui.GridBox->isChecked();
  r.Mask = ui.MaskBox->isChecked();
  r.MaskName = ui.MskCombo->currentText().toStdString();
  r.Overlay = ui.OverBox->isChecked();
  r.RotateMasks = ui.RotMaskBox->isChecked();
  r.AngBar1 = ui.AngBar1->Position();
  r.AngBar2 = ui.AngBar2->Position();
  r.ResizeMasks = ui.ResMaskBox->isChecked();
  r.Texture = textured;
  r.TransBar3 = ui.TransBar3->Position();
  r.SizeBar3 = ui.SizeBar3->Position();
  r.TextureName = ui.TxtCombo->currentText().toStdString();
  r.RandomGrid = ui.RandBox->isChecked();
  // Captions are copied as displayed, so the report repeats the wording and units on screen.
  r.RandomCaption = TextOf(ui.RandomLbl);
  r.AmountRCaption = TextOf(ui.AmountRLbl);
  r.SourcePieces = ui.MosaCkBox->isChecked();
  r.PieceSizeCaption = TextOf(ui.MosSizeLbl);
  r.SingleCell = ui.SingleBox->isChecked();
  r.CellWidth = Grid.CellWidth;
  r.CellHeight = Grid.CellHeight;
  r.CellAspect = CellAspect;
  r.Columns = Grid.Columns;
  r.Rows = Grid.Rows;
  r.SegmentsPlaced = segmentsPlaced;
  r.PatternCaptions = {TextOf(ui.Label42), TextOf(ui.Label44), TextOf(ui.Label46),
                       TextOf(ui.Label48)};
  r.MosaicWidth = Grid.MosaicWidth;
  r.MosaicHeight = Grid.MosaicHeight;
  r.MemoryEstimate = Grid.MemoryEstimate;
  // The clock is read once, so the log, RenderMilliseconds and the label all give the same time.
  r.ElapsedMs = ElapsedMilliseconds(startTime);
  RunLog.Add(RenderReportLines(r));
  RenderMilliseconds = r.ElapsedMs;
  ui.RenderLbl->setText(QString::fromStdString(RenderTimeText(r.ElapsedMs)));
}

// -1 marks a figure as absent, since 0 could be a real result. The coverage is reset before
// ShowLibraryCoverage, which takes no argument.
void TForm1::ClearMosaicFigures() {
  LibraryCoverage = -1;
  ShowLibraryCoverage();
  RenderMilliseconds = -1;
  ui_->RenderLbl->clear();
}

// Only the log gets this time; RenderMilliseconds and its label keep the last report's.
void TForm1::DumpElapsedTime(const std::string& label, TBuildClock::time_point startTime) {
  RunLog.Add(ElapsedTimeLine(label, ElapsedMilliseconds(startTime)));
}

bool TForm1::SaveRunLog() {
  try {
    // The two strings are simply joined, so SourcesFolder must end with a separator.
    RunLog.SaveToFile(SourcesFolder + RunLogFileName);
  } catch (const platform::Exception& e) {
    // The message is wrapped to say which action failed; the caller learns of it only through the
    // false result.
    platform::Application.ShowException(
        platform::Exception("The run log cannot be saved: " + e.Message()));
    return false;
  }
  return true;
}

}  // namespace mosaic
