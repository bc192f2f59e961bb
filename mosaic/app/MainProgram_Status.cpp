// The status bar: status text, date and memory panels, and the timer.
#include <QApplication>
#include <QBoxLayout>
#include <QDateTime>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QRect>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QWidget>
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

// The room a field's text is drawn in: inside its frame and margin.
QRect TextRoom(const QLabel* label) {
  QRect room = label->contentsRect();
  const int margin = label->margin();
  return room.adjusted(margin, margin, -margin, -margin);
}

// The flags that lay Text out over as many lines as Width asks: at the
// blanks, and inside a word only where one word alone is wider.
int WrapFlags(const QFontMetrics& metrics, const QString& text, int width) {
  const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  for (const QString& word : words)
    if (metrics.horizontalAdvance(word) > width) return Qt::TextWrapAnywhere;
  return Qt::TextWordWrap;
}

// Draws a status field as the label would. A text wider than the field is
// laid over more lines when the field may grow (the status field, see
// TStatusLines); what still does not fit is cut with an ellipsis and the
// whole text becomes the field's tooltip. The label's text stays whole for
// whoever reads it.
class TPanelFit : public QObject {
 public:
  TPanelFit(QLabel* panel, bool wraps) : QObject(panel), wraps_(wraps) {
    panel->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::Paint) return false;
    auto* label = static_cast<QLabel*>(watched);
    const QString whole = label->text();
    const QRect room = TextRoom(label);
    const QFontMetrics metrics = label->fontMetrics();
    int flags = QStyle::visualAlignment(label->layoutDirection(), label->alignment());
    QString shown = whole;
    if (metrics.horizontalAdvance(whole) > room.width()) {
      const int wrap = WrapFlags(metrics, whole, room.width());
      const QRect needed = metrics.boundingRect(room, flags | wrap, whole);
      if (wraps_ && needed.height() <= room.height())
        flags |= wrap;
      else
        shown = metrics.elidedText(whole, Qt::ElideRight, room.width());
    }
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
    label->style()->drawItemText(&painter, room, flags, label->palette(), label->isEnabled(), shown,
                                 label->foregroundRole());
    return true;
  }

 private:
  bool wraps_;
};

// The status field keeps its width, which the other fields leave it; a
// text wider than that (a hint) is shown whole over as many lines as it
// needs, the whole bar growing to hold them, and the bar goes back to one
// line when the text fits again. The other fields keep their width and
// their text. Text changes reach the bar as a layout request, a new width
// of the field as its resize.
class TStatusLines : public QObject {
 public:
  TStatusLines(QLabel* status, QWidget* bar)
      : QObject(status),
        status_(status),
        bar_(bar),
        lowest_(bar->minimumHeight()),
        highest_(bar->maximumHeight()) {
    status->installEventFilter(this);
    bar->installEventFilter(this);
  }

  void Fit() {
    const QRect room = TextRoom(status_);
    const QString text = status_->text();
    const QFontMetrics metrics = status_->fontMetrics();
    if (room.width() <= 0 || metrics.horizontalAdvance(text) <= room.width()) {
      if (bar_->minimumHeight() != lowest_) bar_->setMinimumHeight(lowest_);
      if (bar_->maximumHeight() != highest_) bar_->setMaximumHeight(highest_);
      return;
    }
    const QRect tall(room.left(), room.top(), room.width(), QWIDGETSIZE_MAX / 2);
    const int flags = status_->alignment() | WrapFlags(metrics, text, room.width());
    // The frame, margins and bar around the text stay as they are.
    const int height =
        metrics.boundingRect(tall, flags, text).height() + bar_->height() - room.height();
    if (bar_->minimumHeight() != height || bar_->maximumHeight() != height)
      bar_->setFixedHeight(height);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if ((watched == status_ && e->type() == QEvent::Resize) ||
        (watched == bar_ && e->type() == QEvent::LayoutRequest))
      Fit();
    return false;
  }

 private:
  QLabel* status_;
  QWidget* bar_;
  int lowest_;
  int highest_;
};

}  // namespace

void TForm1::FitStatusPanels() {
  static const char* const names[] = {"LibPanel", "SizePanel", "PosPanel",
                                      "InsPanel", "RAMPanel",  "DatePanel"};
  for (const char* name : names)
    if (QLabel* panel = Panel(name)) new TPanelFit(panel, false);
  // The first field takes the room the others leave and never asks for
  // more: a long status would take it from them.
  QLabel* status = Panel("StatusPanel");
  if (!status) return;
  new TPanelFit(status, true);
  QSizePolicy policy = status->sizePolicy();
  policy.setHorizontalPolicy(QSizePolicy::Ignored);
  status->setSizePolicy(policy);
  QWidget* bar = status->parentWidget();
  if (auto* row = qobject_cast<QBoxLayout*>(bar->layout())) row->setStretchFactor(status, 1);
  new TStatusLines(status, bar);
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
