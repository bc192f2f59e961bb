// The status bar: status text, date and memory panels, and the timer.
#include <QApplication>
#include <QBoxLayout>
#include <QDateTime>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <cmath>

#include "mosaic/app/MainProgram.h"
#include "mosaic/engine/Functions32.h"
#include "mosaic/engine/LanguageRead.h"
#include "platform/ExtCtrls.h"
#include "platform/SysUtils.h"

namespace mosaic {

namespace {

// The month names follow the program's language: keys 202 to 213.
constexpr int FirstMonthKey = 202;

// Draws a status field as the label would, its text cut to the field with
// an ellipsis; the whole text is then the field's tooltip. The label's
// text stays whole for whoever reads it.
class TPanelFit : public QObject {
 public:
  explicit TPanelFit(QLabel* panel) : QObject(panel) { panel->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::Paint) return false;
    auto* label = static_cast<QLabel*>(watched);
    const QString whole = label->text();
    QRect room = label->contentsRect();
    const int margin = label->margin();
    room.adjust(margin, margin, -margin, -margin);
    const QString shown = label->fontMetrics().elidedText(whole, Qt::ElideRight, room.width());
    const QString tip = shown == whole ? QString() : whole;
    if (label->toolTip() != tip) label->setToolTip(tip);
    QPainter painter(label);
    QStyleOptionFrame frame;
    frame.initFrom(label);
    frame.frameShape = label->frameShape();
    frame.rect = label->frameRect();
    frame.lineWidth = label->lineWidth();
    frame.midLineWidth = label->midLineWidth();
    if (label->frameShadow() == QFrame::Sunken)
      frame.state |= QStyle::State_Sunken;
    else if (label->frameShadow() == QFrame::Raised)
      frame.state |= QStyle::State_Raised;
    label->style()->drawControl(QStyle::CE_ShapedFrame, &frame, &painter, label);
    label->style()->drawItemText(
        &painter, room, QStyle::visualAlignment(label->layoutDirection(), label->alignment()),
        label->palette(), label->isEnabled(), shown, label->foregroundRole());
    return true;
  }
};

}  // namespace

void TForm1::FitStatusPanels() {
  static const char* const names[] = {"StatusPanel", "LibPanel", "SizePanel", "PosPanel",
                                      "InsPanel",    "RAMPanel", "DatePanel"};
  for (const char* name : names)
    if (QLabel* panel = Panel(name)) new TPanelFit(panel);
  // The first field takes the room the others leave and never asks for
  // more: a long status would take it from them.
  QLabel* status = Panel("StatusPanel");
  if (!status) return;
  QSizePolicy policy = status->sizePolicy();
  policy.setHorizontalPolicy(QSizePolicy::Ignored);
  status->setSizePolicy(policy);
  if (auto* row = qobject_cast<QBoxLayout*>(status->parentWidget()->layout()))
    row->setStretchFactor(status, 1);
}

std::string DatePanelText(int year, int month, int day, int hour, int minute) {
  const std::string name = month >= 1 && month <= 12 ? Lang(FirstMonthKey + month - 1) : "";
  return platform::Format(" %d %s %d   %02d:%02d", day, name.c_str(), year, hour, minute);
}

int DatePanelWidth(const std::string& text) {
  return static_cast<int>(std::nearbyint(text.size() * 5.75));
}

std::string RAMPanelText(int availableMB, int workingSetMB) {
  return platform::Format(" %d / %d MB", availableMB, workingSetMB);
}

namespace {
// A colour between A (Share percent) and B.
QColor Mix(const QColor& a, const QColor& b, int share) {
  const auto ch = [&](int x, int y) { return (x * share + y * (100 - share)) / 100; };
  return QColor(ch(a.red(), b.red()), ch(a.green(), b.green()), ch(a.blue(), b.blue()));
}
}  // namespace

void TForm1::SetStatus(const std::string& text, bool busy) {
  QLabel* panel = Panel("StatusPanel");
  if (!panel) return;
  panel->setText(QString::fromStdString(" " + text));
  // Back to the panel's own colours, which a skin gives it.
  panel->setPalette(QPalette());
  if (!busy) return;
  const bool darkGround = panel->palette().color(QPalette::Window).lightness() < 128;
  platform::SetTextColor(panel, darkGround ? QColor(0x70, 0xD8, 0x70) : QColor(0x00, 0x80, 0x00));
}

void TForm1::ColorInsPanel() {
  QLabel* panel = Panel("InsPanel");
  if (!panel) return;
  panel->setPalette(QPalette());
  if (PaintbrushActive) return;
  const QPalette& p = panel->palette();
  platform::SetTextColor(panel, Mix(p.color(QPalette::Window), p.color(QPalette::WindowText), 80));
}

void TForm1::Timer1Timer(platform::TObject*) {
  QDateTime now = QDateTime::currentDateTime();
  std::string date = DatePanelText(now.date().year(), now.date().month(), now.date().day(),
                                   now.time().hour(), now.time().minute());
  if (QLabel* panel = Panel("DatePanel")) {
    panel->setText(QString::fromStdString(date));
    // The panel follows its text; the factor suits the panel font's width.
    panel->setFixedWidth(
        std::max(DatePanelWidth(date), panel->fontMetrics().horizontalAdvance(panel->text()) + 8));
  }
  TMemoryFigures memory = UpdateMemoryStatus();
  if (QLabel* panel = Panel("RAMPanel"))
    panel->setText(QString::fromStdString(RAMPanelText(memory.AvailableMB, memory.WorkingSetMB)));
  QApplication::processEvents();
}

void TForm1::SetBuildTimer(bool building) {
  Timer1->SetInterval(building ? 200 : 1000);
}

}  // namespace mosaic
