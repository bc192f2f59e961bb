// The base of the control painters. A painter serves one control of a
// skinned window: the control keeps its own behaviour, and the skin style
// asks the control's painter first whenever it draws a part of the control,
// so the part comes from the skin's pictures. A painter is a child of its
// control and goes with it; its form keeps it in a guarded list and frees
// it when the frame comes off.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QStyle>
#include <string>

#include "platform/Classes.h"
#include "platform/Graphics.h"
#include "skinning/SkinForm.h"

class QPainter;
class QStyleOption;
class QStyleOptionComplex;
class QWidget;

namespace skinning {

class TSkinData;
class TDataSkinObject;
struct TSkinDefinition;

using platform::ToQColor;
// A skin colour slot as a colour, or Fallback when the skin does not set it.
QColor SkinColor(const TSkinDefinition& skin, int slot, const QColor& fallback);

class TSkinControl : public QObject, public platform::TObject {
 public:
  explicit TSkinControl(QWidget* control);
  // Detaches first.
  ~TSkinControl() override;

  // Starts serving the control: the form's list gets the painter, the
  // control reports the mouse over it, and with SetColor it fills its
  // ground with the skin's button face. A second attach is ignored.
  void Attach(TSkinForm* form, TSkinData* data, bool setColor);
  // Gives the control back what attaching changed and stops serving it.
  virtual void Detach();
  // The skin changed: the face colour again, then a repaint.
  virtual void SkinChanged();
  // While off the control is drawn as if unskinned.
  void SetPaintingOn(bool on);
  bool PaintingOn() const { return paintingOn_; }
  void Refresh();

  bool IsAttached() const { return attached_; }
  QWidget* Control() const { return control_; }
  TSkinData* Data() const { return data_; }
  TSkinForm* Form() const { return form_; }
  // For the descendants' own use; the painter choice sets it before attaching.
  int Kind = 0;
  // The face colour flag a painter the program made itself is attached
  // with (the program's OnSkinControl answer).
  bool SetColor = false;

  // What the skin style asks; true when the painter drew the element (or
  // answered), false leaves it to the platform's style.
  virtual bool DrawPrimitive(QStyle::PrimitiveElement, const QStyleOption&, QPainter&,
                             const QStyle& /*base*/) {
    return false;
  }
  virtual bool DrawControl(QStyle::ControlElement, const QStyleOption&, QPainter&,
                           const QStyle& /*base*/) {
    return false;
  }
  virtual bool DrawComplexControl(QStyle::ComplexControl, const QStyleOptionComplex&, QPainter&,
                                  const QStyle& /*base*/) {
    return false;
  }
  virtual bool SizeFromContents(QStyle::ContentsType, const QStyleOption*,
                                const QSize& /*contents*/, QSize& /*size*/,
                                const QStyle& /*base*/) {
    return false;
  }
  virtual bool PixelMetric(QStyle::PixelMetric, const QStyleOption*, int& /*value*/,
                           const QStyle& /*base*/) {
    return false;
  }

  // Gives the parts drawn with the control (its scroll bars, headers, arrow
  // buttons, items) their painters; also for parts the control takes later.
  virtual void AttachParts() {}

  // The painter drawing the control now (attached and painting on), or null.
  static TSkinControl* PainterOf(const QWidget* control);
  // The painter serving the control, painting on or off, or null.
  static TSkinControl* AttachedPainterOf(const QWidget* control);

 protected:
  // The painter now serves its control: a painter that brings painters for
  // the control's parts along attaches them here, whoever attached it.
  virtual void Attached() {}
  // For a control that asks the style for no ground of its own: from now on
  // PaintGround runs before each paint of the control, while the painter
  // draws.
  void PaintGroundFirst();
  virtual void PaintGround(QPainter& /*painter*/, const QRect& /*rect*/) {}
  const TSkinDefinition& Skin() const;
  void FillFace(QPainter& painter, const QRect& rect) const;
  // The ground colour of the control's parent, or Default without a parent.
  QColor GetParentColor(const QColor& fallback) const;
  // Rect in the parent's ground colour (the skin's face without a parent).
  void FillParentColor(QPainter& painter, const QRect& rect) const;
  // Gives the control a press of the left button at Pos (its own
  // coordinates) with the modifiers, as a press on the control would.
  void ForwardMouseDown(const QPoint& pos, Qt::KeyboardModifiers modifiers) const;
  // Text flags plus right-to-left reading order when the control reads
  // from the right.
  int AddBiDiReadingFlag(int flags) const;
  // A caption in Rect, placed across by the horizontal alignment of Flags
  // and one pixel above the middle down, in Color, or in the skin's button
  // shadow when the option is disabled. Answers where the text went.
  QRect DrawCaptionText(QPainter& painter, const QStyleOption& option, const QRect& rect, int flags,
                        const QString& text, const QColor& color) const;
  // The focus frame around a caption DrawCaptionText placed at TextRect,
  // kept inside Bounds.
  void DrawFocusText(QPainter& painter, const QStyleOption& option, const QRect& textRect,
                     const QRect& bounds, const QStyle& base) const;

 private:
  void ApplyFaceColor();
  void Relayout();

  const QWidget* key_;  // the control, also while it is being destroyed
  QPointer<QWidget> control_;
  QPointer<QObject> groundFilter_;
  QPointer<TSkinForm> form_;
  TSkinData* data_ = nullptr;
  bool attached_ = false;
  bool paintingOn_ = true;
  bool setColor_ = false;
  bool hadHover_ = false;
  bool hadPalette_ = false, hadAutoFill_ = false;
  QPalette savedPalette_;
};

// Frame Frame (from 1) of the object's strip of Count frames drawn into
// Rect as a nine-grid with the object's margins and tiling; magenta is left
// out when the object is transparent. Nothing for an inverted or empty
// rectangle or an object without a picture.
void DrawSkinObject(QPainter& painter, const QRect& rect, int count, int frame,
                    const TDataSkinObject& object);
// As DrawSkinObject for any strip with the given margins and tiling.
void DrawSkinFrame(QPainter& painter, const QRect& rect, const platform::TBitmap& strip,
                   const platform::TRect& margins, int count, int frame, bool tile,
                   bool transparent);
// Text centred in Rect in one line, in Color (the skin's button shadow
// stands for disabled text); an "&" marks the next letter, underlined when
// ShowMnemonic is set.
void DrawCenteredCaption(QPainter& painter, const QRect& rect, const QString& text,
                         const QColor& color, bool showMnemonic = true);
// An icon and a caption side by side in Rect, aligned by Alignment (0 left,
// 1 centred, 2 right) and centred down; the caption ends in an ellipsis
// where it does not fit, and is drawn in the skin's button shadow when
// Enabled is false. An icon wider than Rect is left out.
void DrawIconAndText(QPainter& painter, const TSkinDefinition& skin, const QRect& rect,
                     int alignment, const QString& text, const QIcon& icon, const QSize& iconSize,
                     bool enabled, const QColor& color);

// Properties read and set by name on any control (Qt's properties, declared
// or set at run time), as controls of other families are reached; a name
// matches whatever its letter case.
// An integer property, or -1 when the object is null or has no such one.
int GetOrdPropByName(const QObject* instance, const char* name);
// True when the object has an integer property of the name, whatever it holds.
bool HasOrdPropByName(const QObject* instance, const char* name);
// An enumeration's value name ("True"/"False" for a flag; a name set as
// text as it is), or empty.
std::string GetEnumPropByName(const QObject* instance, const char* name);
// A string property, or empty.
QString GetWideStrPropByName(const QObject* instance, const char* name);
// A picture property (an image, pixmap or icon) as an image; null when
// there is none.
QImage GetObjectPropByName(const QObject* instance, const char* name);
// A property holding an object (a control's settings kept in an object of
// their own, as "Properties"), or null.
QObject* GetSubObjectPropByName(const QObject* instance, const char* name);
// Puts a picture into a picture property, as an image, pixmap or icon as
// the property holds; a null image empties it. False when the object has
// no such property.
bool SetPicturePropByName(QObject* instance, const char* name, const QImage& image);
// Sets an integer property from the number in Value, a flag or an
// enumeration from its name, a string from Value; a missing property or
// one of another kind is left alone.
void SetPropByName(QObject* instance, const char* name, const std::string& value);

// The embossed look of a disabled glyph: the glyph's shape (its opaque
// pixels that are not white) in Shadow, with a copy in Light one pixel
// down and right showing from under it. The rest stays clear, so the
// control's picture shows around the glyph.
QImage CreateDisabledGlyph(const QImage& glyph, const QColor& light, const QColor& shadow);

}  // namespace skinning
