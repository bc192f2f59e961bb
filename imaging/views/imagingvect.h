// TImagingVect: the image view with vector objects floating over the
// picture (lines, boxes, ellipses, arcs, pictures, texts, rulers, polylines,
// angles, memos, labelled lines and plug-in objects). Objects live in bitmap
// coordinates, are named by handles that never change while they exist, and
// are drawn over the composed layers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "imaging/views/ietextcontrol.h"
#include "imaging/views/imagingview.h"
#include "platform/Graphics.h"

class QTimer;

namespace imaging {

enum TIEVKind : uint8_t {
  vkNone = 0,  // in a stream: a group of nested objects
  vkLine,
  vkBox,
  vkEllipse,
  vkArc,
  vkBitmap,
  vkText,
  vkRuler,
  vkPolyline,
  vkAngle,
  vkMemo,
  vkLabelLine,
  vkCustom
};

// Special handles.
constexpr int IEV_TEMPLATE = -1;   // settings the next new object receives
constexpr int IEV_LAST = -2;       // the most recently added object
constexpr int IEV_ALL = -3;        // every object; no object as a hit result
constexpr int IEV_NO_OBJECT = -4;  // no object for grip tests and the reader

// Style flags of an object.
enum : uint8_t { ievsSelectable = 1, ievsMoveable = 2, ievsSizeable = 4, ievsVisible = 8 };

struct TIEVSoftShadow {
  bool Enabled = false;
  double Radius = 3.0;
  int32_t OffsetX = 0, OffsetY = 0;
  int32_t Intensity = 100;                      // 0..100
  std::array<uint8_t, 3> ShadowColor{0, 0, 0};  // blue, green, red
};

// A font as streamed: the 60-byte logical font record (height in logical
// units at 0, escapement in tenths of a degree at 4, face name at 28).
using TIEVFont = std::array<uint8_t, 60>;
TIEVFont MakeVectFont(const std::string& face, int height);
int VectFontHeight(const TIEVFont& font);
std::string VectFontFace(const TIEVFont& font);
// One character format of a memo, kept as its 280-byte record.
using TIEVCharFormat = std::array<uint8_t, 280>;

// ---- Plug-in objects ----

class TImagingVect;
class TVectTextEditors;

// An object of kind vkCustom that draws itself and answers the mouse and
// keys over it. The view owns it, sets its owner and handle, asks it to
// initialise, to write and read its own data in streams, and to duplicate
// itself when the object is copied.
class TIEVPlugObject {
 public:
  TIEVPlugObject() = default;
  virtual ~TIEVPlugObject() = default;
  TImagingVect* Owner() const { return owner_; }
  int Handle() const { return handle_; }

  // The view has set the owner.
  virtual void Init() {}
  virtual void SetHandle(int hobj) { handle_ = hobj; }
  virtual void SaveToStream(platform::TStream&) {}
  virtual void LoadFromStream(platform::TStream&) {}
  virtual std::unique_ptr<TIEVPlugObject> Duplicate() const = 0;
  // Client pixels, as the view received them.
  virtual void MouseDown(TIEMouseButton, uint16_t /*shift*/, int /*x*/, int /*y*/) {}
  virtual void MouseUp(TIEMouseButton, uint16_t /*shift*/, int /*x*/, int /*y*/) {}
  virtual void MouseMove(uint16_t /*shift*/, int /*x*/, int /*y*/) {}
  virtual void MouseEnter() {}
  virtual void MouseLeave() {}
  virtual void KeyDown(uint16_t /*key*/, uint16_t /*shift*/) {}
  // Draws into Dest over (X1, Y1)-(X2, Y2) at the zoom factors; in the
  // alpha pass, its coverage in gray.
  virtual void Draw(TIEBitmap* /*dest*/, int /*x1*/, int /*y1*/, int /*x2*/, int /*y2*/,
                    double /*zoomX*/, double /*zoomY*/, bool /*alphaPass*/) {}

 private:
  friend class TImagingVect;
  friend class TVectStreamReader;
  TImagingVect* owner_ = nullptr;
  int handle_ = -1;
};

// A record's plug-in object: owned, and duplicated when the record is copied.
class TIEVPlugObjectRef {
 public:
  TIEVPlugObjectRef() = default;
  explicit TIEVPlugObjectRef(std::unique_ptr<TIEVPlugObject> object) : p_(std::move(object)) {}
  TIEVPlugObjectRef(const TIEVPlugObjectRef& o) : p_(o.p_ ? o.p_->Duplicate() : nullptr) {}
  TIEVPlugObjectRef& operator=(const TIEVPlugObjectRef& o) {
    if (this != &o) p_ = o.p_ ? o.p_->Duplicate() : nullptr;
    return *this;
  }
  TIEVPlugObjectRef(TIEVPlugObjectRef&&) noexcept = default;
  TIEVPlugObjectRef& operator=(TIEVPlugObjectRef&&) noexcept = default;
  TIEVPlugObject* get() const { return p_.get(); }
  TIEVPlugObject* operator->() const { return p_.get(); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  std::unique_ptr<TIEVPlugObject> p_;
};

// The process-wide list of plug-in classes by name; it exists between
// VectStaticInit and VectStaticFinal, and registering outside that time
// raises. A name registered again takes the new class.
using TIEVPlugObjectFactory = std::function<std::unique_ptr<TIEVPlugObject>()>;
void IEVRegisterPlugObjectClass(const std::string& name, const std::type_info& cls,
                                TIEVPlugObjectFactory create);
template <class T>
void IEVRegisterPlugObjectClass(const std::string& name) {
  IEVRegisterPlugObjectClass(name, typeid(T), [] { return std::make_unique<T>(); });
}
// A new object of the class registered under Name; null when none is.
std::unique_ptr<TIEVPlugObject> IEVCreatePlugObject(const std::string& name);
// The name Object's class is registered under; empty when it is not.
std::string IEVPlugObjectClassName(const TIEVPlugObject& object);
int IEVPlugObjectClassCount();

// One vector object. Every owned part is a value: copying a record copies
// its texts, fonts, paths and points, never its picture-table entry.
struct TIEVRecord {
  int32_t X1 = 0, Y1 = 0, X2 = 63, Y2 = 63;
  TIEVKind Kind = vkNone;
  int32_t Transparency = 255;          // 0..255, 255 opaque
  void* UserData = nullptr;            // caller's block, not owned
  std::vector<uint8_t> OwnedUserData;  // owned block, copied into streams
  uint8_t KeepAspect = 0;
  uint8_t BlendOperation = 0;
  uint8_t BeginShape = 0, EndShape = 0;  // 0 none, 1 arrow, 2 reversed arrow
  int32_t ShapeWidth = 10, ShapeHeight = 20;
  platform::TColor LabelBrushColor = platform::clWhite;
  uint8_t LabelBrushStyle = platform::bsSolid;
  uint8_t LabelPosition = 1;
  uint8_t LabelShape = 1;
  platform::TRect LabelRect{0, 0, 0, 0};
  platform::TColor PenColor = platform::clBlack;
  uint8_t PenStyle = platform::psSolid;
  int32_t PenWidth = 1;
  platform::TColor BrushColor = platform::clWhite;
  uint8_t BrushStyle = platform::bsClear;
  uint8_t Highlighter = 0;
  double ArcStart = 0, ArcEnd = 6.283185307179586;
  int32_t BitmapIndex = -1;
  uint8_t BitmapBorder = 0;
  std::optional<std::string> Text;
  std::optional<TIEVFont> Font;
  uint8_t TextQuality = 0;
  uint8_t TextAlign = 0;
  uint8_t AutoSize = 0;
  uint8_t SingleFormat = 1;
  std::vector<std::array<double, 2>> TextPath;  // relative to the rectangle
  int32_t TextPathAngle = -10;
  uint8_t Editable = 1;
  std::vector<int32_t> CharFormatIndexes;  // memo: one per character
  std::vector<TIEVCharFormat> CharFormats;
  int32_t LineSpacing = 0;
  platform::TColor BorderColor = platform::clWhite;
  uint8_t BorderStyle = platform::psSolid;
  int32_t FixedLineHeight = 0;
  uint8_t HasBitmap = 0;
  std::array<double, 4> Margins{0, 0, 0, 0};
  uint8_t TextBackStyle = platform::bsSolid;
  std::optional<std::string> Name;
  std::array<uint8_t, 4> Reserved{0, 0, 0, 0};
  uint8_t Style = ievsSelectable | ievsMoveable | ievsSizeable | ievsVisible;
  uint8_t RulerUnit = 0;
  uint8_t RulerStyle = 2;
  std::vector<platform::TPoint> Points;  // polyline, in its own space
  platform::TRect PointBounds{0, 0, 0, 0};
  uint8_t Closed = 0;
  std::vector<platform::TPoint> ScreenPoints;  // as last drawn
  std::array<platform::TPoint, 3> AnglePoints{};
  platform::TRect DragStartRect{0, 0, 0, 0};
  platform::TRect DrawnBounds{0, 0, 0, 0};
  int32_t DrawnPenWidth = 0;
  TIEVSoftShadow Shadow;
  TIEVPlugObjectRef CustomObject;  // a vkCustom object's own behaviour
};

// Units of measures, by their factor on inches per pixel.
enum TIEUnits : uint8_t {
  ieuPIXELS = 0,
  ieuINCHES,
  ieuKM,
  ieuMETERS,
  ieuCENTIMETERS,
  ieuMILLIMETERS,
  ieuMICRONS,
  ieuNANOMETERS,
  ieuFEET,
  ieuYARDS,
  ieuMILES
};
// The name of a unit in measure texts ("cm"); taken modulo 128.
std::string IEUnitName(int unit);

// Where object snapshots are kept: the view's own list, or the undo list of
// its processing component.
enum TIEVUndoMode : uint8_t { ieumSeparated = 0, ieumShared };

// What the mouse does with objects; bits of a set.
enum TIEVObjectInteractItem : uint32_t {
  oiMeasureArea = 1u << 0,
  oiMeasureLength = 1u << 1,
  oiPutLine = 1u << 2,
  oiPutBox = 1u << 3,
  oiPutEllipse = 1u << 4,
  oiPutBitmap = 1u << 5,
  oiPutText = 1u << 6,
  oiEditObjects = 1u << 7,
  oiDragLength = 1u << 8,
  oiPutRuler = 1u << 9,
  oiPutPolyline = 1u << 10,
  oiPutAngle = 1u << 11,
  oiPutMemo = 1u << 12,
  oiPutLabelLine = 1u << 13,
  oiEditPolyline = 1u << 14,
  oiNoClickCreate = 1u << 15,
  oiPutCustom = 1u << 16
};
using TIEVObjectInteract = uint32_t;

// Sender, handle.
using TIEVObjectEvent = std::function<void(platform::TObject*, int hobj)>;
// Sender, the text the measure hint shows, its value.
using TIEVMeasureHintEvent =
    std::function<void(platform::TObject*, const std::string& text, double value)>;
// Sender, the length measured when the drag ended.
using TIEVDragLenEndEvent = std::function<void(platform::TObject*, double value)>;
// Sender, handle, grip, offset in bitmap pixels.
using TIEVObjectMoveResizeEvent =
    std::function<void(platform::TObject*, int hobj, int grip, int dx, int dy)>;

enum TIEVMeasureType : uint8_t { ievtLENGTH = 0, ievtAREA };
// Sender, the text shown, the value, what it measures.
using TIEOnPresentMeasure = std::function<void(platform::TObject*, const std::string& text,
                                               double value, TIEVMeasureType type)>;

// The rectangle an angle with these points covers: the vertex at its
// centre, reaching as far as the farther of the other two points' larger
// coordinates.
platform::TRect AngleBounds(const std::array<platform::TPoint, 3>& points);

// The vector view unit's start-up and shut-down (the library's shared
// start-up calls them): the input/output component's tests and loader of
// vector-object and layers-and-objects files.
void VectStaticInit();
void VectStaticFinal();

// The name vector objects are posted under on the system clipboard ("IMAGING
// VECT"); empty outside the library's start-up and shut-down.
std::string IEVClipboardFormat();
// The memo editor's text shortcuts, as framework shortcut values (the key
// with 0x2000 for Shift, 0x4000 for Ctrl, 0x8000 for Alt); all 0 outside
// the library's start-up and shut-down.
struct TIEVTextShortcuts {
  uint16_t AlignLeft, AlignCenter, AlignRight, Justify;
  uint16_t Copy, Cut, Paste;
  uint16_t FontDialog, Bold, Italic, Underline, BackColorDialog;
};
const TIEVTextShortcuts& IEVTextShortcuts();
// The shortcut value of a key pressed with a shift state (iess flags).
uint16_t IEShortCut(uint16_t key, uint16_t shift);

// True when the next bytes are "IEV" and a version from '1' to 'R'; the
// position is put back.
bool IsIEVStream(platform::TStream& stream);
bool IsLayersAndObjectsStream(platform::TStream& stream);

// Sender, handle, destination picture, destination rectangle, alpha pass,
// Handled (set to skip the object's own drawing).
using TIEDrawObjectEvent =
    std::function<void(platform::TObject*, int hobj, TIEBitmap* dest, const platform::TRect& r,
                       bool alphaPass, bool& handled)>;

class TImagingVect : public TImagingView {
 public:
  explicit TImagingVect(platform::TObject* owner = nullptr);
  ~TImagingVect() override;

  // ---- Objects (imagingvect.cpp) ----
  int ObjectsCount() const { return static_cast<int>(order_.size()); }
  // The handle drawn at position Index of the drawing order.
  int GetObjectAt(int index) const { return order_.at(index); }
  // The template for -1, the last object for -2, null for -3 and -4.
  TIEVRecord* GetObjectRecord(int hobj);
  // Adds a copy of Record (its picture entry shared, its user block not
  // copied) and returns the new handle.
  int AddObject(const TIEVRecord& record);
  int AddNewObject(TIEVKind kind, const platform::TRect& r);
  void RemoveAllObjects();
  void SetObjectBitmap(int hobj, TIEBitmap* bitmap);
  void SetObjectBitmapIndex(int hobj, int index);
  // The system icon (platform::TSystemIcon) drawn at Width x Height over
  // white becomes the object's picture. Raises EInvalidGraphic for an icon
  // the system does not have or an empty size.
  void SetObjectBitmapFromIcon(int hobj, int icon, int width, int height);
  // The font's face, height and styles become the object's font record
  // (its escapement and quality are kept), and its colour the PenColor.
  void SetObjectFont(int hobj, const platform::TFont& font);
  // The TFontStyle bits of the object's font; none without a font.
  uint8_t GetObjectFontStyles(int hobj);
  // The caller's block: setting another drops the view's copy of the old
  // one. A length above 0 makes the view keep its own copy of that many
  // bytes of the block (streamed and pasted with the object); the block
  // stays the caller's. A length of 0 drops the copy.
  void SetObjectUserData(int hobj, void* data);
  void SetObjectUserDataLen(int hobj, int32_t length);
  // Adds a copy of every object, in drawing order, to Dest, each picture
  // in a table entry of its own, and updates Dest.
  void CopyObjectsTo(TImagingVect& dest);
  // The view's own copy, then, from a vector view, its objects and measure
  // scale in place of these; without a source the objects go too.
  using TImagingView::Assign;
  void Assign(TImagingView* source) override;
  // The picture of a table entry and how many objects use it.
  TIEBitmap* GetBitmapTableEntry(int index) const;
  int GetBitmapTableRefs(int index) const;
  int BitmapTableSize() const { return static_cast<int>(bitmaps_.size()); }
  // Renumbers the used entries 0..n-1 and drops the free ones.
  void CompactBitmapTable();
  void AddPolylinePoint(int hobj, int x, int y);
  void ClearPolylinePoints(int hobj);
  void FitPolylineBounds(TIEVRecord& rec);
  // The polyline's points as it is drawn, in bitmap pixels.
  std::vector<platform::TPoint> ScaledPolylinePoints(const TIEVRecord& rec) const;
  platform::TRect GetObjectsExtent() const;

  // ---- Streams (imagingvect_Stream.cpp) ----
  // Writes every object, the measure scale and the picture table as an
  // "IEV" block at the stream's position.
  void SaveObjectsToStream(platform::TStream& stream);
  // Replaces all objects by those of an "IEV" block. False, with nothing
  // changed and the position put back, for another header; a damaged block
  // raises and also changes nothing.
  bool LoadObjectsFromStream(platform::TStream& stream);
  // The same from a file, read while others may not write it. False for an
  // empty name; a file that cannot be opened raises.
  bool LoadObjectsFromFile(const std::string& fileName);
  // The layers stream followed by the "IEV" block, behind the offset of the
  // block counted from where this block starts.
  void SaveAllToStream(platform::TStream& stream, int imageFormat = -1);
  bool LoadAllFromStream(platform::TStream& stream);
  bool LoadAllFromFile(const std::string& fileName);

  // ---- Clipboard (imagingvect_Clipboard.cpp) ----
  // The selected objects, in drawing order with their pictures, onto the
  // system clipboard; raises when it cannot be reached.
  void CopyObjectsToClipboard();
  // Copies, then removes the selected objects.
  void CutObjectsToClipboard();
  bool ClipboardHasObjects();
  // Adds the clipboard's objects, which become the selection. False when
  // it holds none; a damaged block raises and adds nothing.
  bool PasteObjectsFromClipboard();
  // Removing objects renumbers the handles of those left: 0..n-1 in their
  // drawing order.
  void RemoveSelectedObjects();
  // Adds a copy of another view's object with its own copy of the picture.
  int AddObjectFrom(TImagingVect& source, int hobj);

  // ---- Selection and hit tests ----
  void AddToSelection(int hobj);
  void SelectAndNotify(int hobj);
  bool IsSelected(int hobj) const;
  void RemoveFromSelection(int hobj);
  void ClearSelection();
  void SelectObjectsInRect(int x1, int y1, int x2, int y2);
  int SelectedObjectsCount() const { return static_cast<int>(selection_.size()); }
  int SelectedObject(int index) const { return selection_.at(index); }
  platform::TRect GetSelectionBounds();
  // Distance in bitmap pixels from (X, Y) to the object; -1 for kinds that
  // are not objects.
  double DistanceToObject(const TIEVRecord& rec, int x, int y);
  // The nearest visible object (the upper one on a tie), -3 for none or
  // when it is beyond MaxPickDistance screen pixels.
  int FindObjectAt(int x, int y, bool onlySelectable, double& distance);

  // ---- Drawing (imagingvect_Draw.cpp) ----
  // Objects over Dest (24-bit): with ScreenMapping in client pixels at the
  // view's zoom, else in bitmap pixels. Hobj -3 draws all in order.
  // Antialias: with the bitmap antialiasing on and no vector painter, the
  // objects are drawn at twice the size and scaled down.
  void DrawObjects(TIEBitmap* dest, bool screenMapping, int hobj, bool antialias);
  void DrawObjects(TIEBitmap* dest, bool screenMapping, int hobj = IEV_ALL);
  // Draws the objects into the image itself (any pixel format).
  void DrawObjectsOnImage(bool antialias = true);
  void DrawObjectsOnBitmap(TIEBitmap* bitmap, int hobj = IEV_ALL, bool antialias = true);
  bool BitmapAntialias() const { return bitmapAntialias_; }
  virtual void SetBitmapAntialias(bool value);
  int DrawnObjectsCount() const { return drawnCount_; }
  // The grips of every selected object over Dest, in client pixels.
  void DrawSelectionGrips(TIEBitmap* dest);
  // A mark on each point of the one selected polyline, for editing them.
  void DrawPolylinePoints(TIEBitmap* dest);
  // A picture drawn centred on each grip in place of the shapes; the grip
  // size becomes half its larger side. Null goes back to the shapes.
  void SetObjGripImage(TIEBitmap* picture);
  TIEBitmap* ObjGripImage() const { return gripImage_.get(); }
  void ComposeLayers(TIEBitmap* target, bool paintBackground, bool overlays = false,
                     const platform::TRect* clip = nullptr) override;

  // ---- Undo of objects (imagingvect_Undo.cpp) ----
  TIEVUndoMode ObjUndoMode = ieumSeparated;
  int ObjUndoLimit = 1;  // snapshots kept in the view's own list
  bool ObjAutoUndo = false;
  // At a press: a snapshot when auto-undo is on, in the chosen list.
  void SaveUndoAtPress();
  // At the release of a press that changed nothing: its snapshot goes.
  void DropUndoOfUnchangedPress();
  // A snapshot into the view's own list (the oldest dropped past the limit).
  void SaveObjectUndo();
  void DropLastObjectUndo();
  void ClearObjectUndo();
  int ObjectUndoCount() const { return static_cast<int>(objectUndo_.size()); }
  // Puts the newest snapshot of the view's own list back and drops it;
  // false when there is none.
  bool UndoObjects();
  bool SaveUndoState(TIEUndoSource source, platform::TMemoryStream& stream) override;
  void LoadUndoState(TIEUndoSource source, platform::TMemoryStream& stream) override;

  // ---- Measures ----
  TIEUnits MUnit() const { return mUnit_; }
  // Also the unit of the rulers made from now on.
  void SetMUnit(TIEUnits unit);
  // Units per bitmap pixel on each axis, through the resolution and the
  // measure scale.
  void UnitsPerPixel(int unit, double& ux, double& uy) const;
  // Digits and precision of measure texts; a new value shows at once in a
  // measure hint and in the rulers and angles.
  int FloatDigits() const { return floatDigits_; }
  void SetFloatDigits(int value);
  int FloatPrecision() const { return floatPrecision_; }
  void SetFloatPrecision(int value);
  // The factor on every measured length: a new value shows at once in a
  // measure hint and in the rulers and angles.
  double MeasureScale() const { return measureScale_; }
  void SetMeasureScale(double value);
  // A new resolution changes the measures too.
  void SetDpiX(int value) override;
  void SetDpiY(int value) override;
  // The selection's area in the unit squared (its polygons, else its
  // mask) and the length of its outline, closed unless it is being drawn.
  double MeasureSelectionArea();
  double MeasureSelectionLength();

  // ---- Measure hint (imagingvect_Measure.cpp) ----
  // While a length is dragged, a box near the mouse shows the measure the
  // mode asks for (the selection's area or length, else the dragged
  // length). (-1000000, -1000000) stands for the hint's last place.
  void DrawMeasureHint(int x, int y);
  void EraseMeasureHint();
  void RefreshMeasureHint(int x = -1000000, int y = -1000000);
  bool MeasureHintVisible() const { return measuring_; }
  // The value shown last; a measure of 0 shows it again.
  double LastMeasure() const { return lastMeasure_; }
  platform::TFont MeasureHintFont;
  platform::TColor MeasureHintColor = 0x60FFFF;
  platform::TColor MeasureHintFrameLight = 0xFFFFFF, MeasureHintFrameDark = 0x808080;
  TIEVMeasureHintEvent OnMeasureHint;

  // ---- Mouse (imagingvect_Mouse.cpp) ----
  // Setting it ends editing in place; a non-empty set also drops the
  // object-making modes and cancels any making or dragging.
  void SetMouseInteract(TIEMouseInteract value) override;
  void MouseDown(TIEMouseButton button, uint16_t shift, int x, int y) override;
  void MouseMove(uint16_t shift, int x, int y) override;
  void MouseUp(TIEMouseButton button, uint16_t shift, int x, int y) override;
  // The index in the selection of the first selected object with a grip
  // under the client point, and the grip (1..12); -4 and 0 for none.
  int GripAt(int x, int y, int& grip);
  void SelectAtPoint(uint16_t shift, int x, int y, bool onPress);
  // Adds the deltas to the rectangle; with KeepAspect the grip's side
  // follows the other as the rectangle was at the press.
  void ResizeObject(int hobj, int grip, bool keepAspect, int dx1, int dy1, int dx2, int dy2);
  void MoveObject(int hobj, int dx, int dy);
  // The index of the point, or of the segment from that point to the next,
  // of the one selected polyline under the client point; -1 for none.
  int PolylinePointAt(int x, int y);
  int PolylineSegmentAt(int x, int y);
  // Cancels any making or dragging; objects already added stay.
  void ResetInteraction();
  // Esc ends editing a text in place, F2 starts it on the first selected
  // text or memo; then the view's own keys; the one selected plug-in
  // object hears the key last.
  void KeyDown(uint16_t& key, uint16_t shift) override;
  // The arrows are the view's, and Esc while a text is edited in place.
  bool WantsSpecialKey(uint16_t charCode, uint16_t shift) override;
  // The text or memo being edited in place; -1 for none.
  int TextEditObject() const { return textEdit_; }
  // Opens the line editor over a text, or the formatted text editor over
  // a memo, when the view is in a window; the object must be Editable.
  void StartTextEdit(int hobj);
  // Commits the edited text (a snapshot first with auto-undo, when it
  // changed) and hides the editor.
  void EndTextEdit();
  // Puts the editor over the edited object at the view's zoom.
  virtual void PlaceTextEditor();
  void Update() override;
  // Null until editing first opens in a window.
  TIEEdit* LineEditor() const;
  TIETextControlWidget* MemoEditor() const;
  platform::TNotifyEvent OnActivateTextEdit, OnDeactivateTextEdit;
  // The character set of the view's font, in which memos' bytes are typed
  // and drawn (see CharSetChar); editing in place makes it the Greek or the
  // Russian set for users of those languages.
  uint8_t FontCharSet = 1;
  // A click or drag in the memo editor moved its caret; Sender: the editor.
  platform::TNotifyEvent OnTextEditCursorMoved;
  // A new window size ends editing in place and any making or dragging.
  void WindowResized() override;
  // The focus coming back to the window goes on to the editor in use.
  void WindowFocusChanged(bool focused) override;
  // Sender: the editor. Setting the key to 0 consumes it.
  platform::TKeyEvent OnTextKeyDown;
  // The nearest object to a client point, any object (-3 for none).
  int FindObjectAtScreen(int x, int y, double& distance);
  void ClearSelectionAndUpdate();
  TIEVObjectInteract ObjectInteract = 0;
  bool SelectOnMouseDown = true;
  double BodyHitDistance = 1;
  bool CenterGrip = false;
  bool AllowOutsideObjects = true;
  bool BandSelection = true;
  // A click without dragging centres the template-sized object on it.
  bool CenterNewObjects = false;
  // 0: a double click ends the polyline being built; 2: the release does.
  int PolylineEnding = 0;
  // Polyline points may be put outside the image.
  bool FreePolylinePoints = false;
  // A text or memo made with the mouse opens its editor at once.
  bool EditAfterCreating = true;

  // ---- Settings ----
  bool ShareBitmaps = true;
  // The drawing's quality: pen widths that follow the zoom, the filter
  // pictures are scaled with, antialiased objects. A new value draws the
  // objects again.
  bool ZoomObjectsWidth() const { return zoomObjectsWidth_; }
  void SetZoomObjectsWidth(bool value);
  int BitmapResampleFilter() const { return bitmapResampleFilter_; }
  void SetBitmapResampleFilter(int value);
  bool ObjAntialias() const { return objAntialias_; }
  void SetObjAntialias(bool value);
  // While the button is held objects are drawn plainly (no antialiasing,
  // no see-through layer, pictures unfiltered); a full-quality drawing
  // follows within 50 ms of the release.
  bool FastDrawing = true;
  bool FastDrawingNow() const { return fastDrawing_ && FastDrawing; }
  int MaxPickDistance = -1;  // screen pixels; -1 no limit
  bool FillClearBoxes = false;
  bool BitmapAlphaHitTest = true;
  // A ruler's length text never stands upside down.
  bool KeepRulerTextUpright = true;
  // Angles of 180 degrees or more show 360 minus their value.
  bool ReflexAngles = false;
  // Grips of the selected objects: half their side in client pixels, their
  // shape (0 square, 1 circle), outline and fill.
  int GripSize = 5;
  int GripShape = 1;
  platform::TColor GripPenColor = platform::clBlack;
  platform::TColor GripBrushColor = 0xBAFFFF;

  platform::TNotifyEvent OnSelectObject;
  platform::TNotifyEvent OnVectorialChanged;
  TIEDrawObjectEvent OnBeforeDrawObject, OnAfterDrawObject;
  TIEOnPresentMeasure OnPresentMeasure;
  platform::TNotifyEvent OnBeforeVectorialChanged;
  TIEVObjectEvent OnNewObject, OnUserSelectObject, OnUserDeselectObject;
  TIEVObjectEvent OnObjectClick, OnObjectDblClick;
  TIEVObjectMoveResizeEvent OnObjectMoveResize;
  TIEVDragLenEndEvent OnDragLenEnd;
  // The object under the mouse while no button is held.
  TIEVObjectEvent OnObjectOver;

 protected:
  virtual void DoObjectsChanged();
  virtual void DoObjectsChanging();
  virtual void DoNewObject(int hobj);
  virtual void DoUserSelectObject(int hobj);
  virtual void DoUserDeselectObject(int hobj);
  virtual void DoObjectClick(int hobj);
  virtual void DoObjectDblClick(int hobj);
  virtual void DoObjectMoveResize(int hobj, int grip, int dx, int dy);
  virtual void DoObjectOver(int hobj);
  // The points held in client coordinates follow an auto-scroll.
  void ShiftSelectionPoints(int dx, int dy) override;

 private:
  struct TBitmapEntry {
    std::unique_ptr<TIEBitmap> Bitmap;
    int Refs = 0;
  };
  class TDrawPass;
  friend class TDrawPass;
  friend class TVectStreamReader;
  friend class TVectStreamWriter;

  // Makes a record added as an object independent and well-formed.
  static void NormalizeRecord(TIEVRecord& rec);
  void ReleaseBitmapEntry(int index);
  int FreeBitmapEntry();
  int ObjectPenWidth(const TIEVRecord& rec, double zoomX, double zoomY) const;
  // No handler of the drawing is set and no object is a plug-in's.
  bool DrawsOnlyItsOwn() const;

  std::vector<TIEVRecord> records_;
  std::vector<int> order_;
  std::vector<int> selection_;
  std::vector<TBitmapEntry> bitmaps_;
  TIEVRecord template_;
  int drawnCount_ = 0;
  bool bitmapAntialias_ = false;
  bool zoomObjectsWidth_ = true;
  int bitmapResampleFilter_ = 0;
  bool objAntialias_ = true;
  // The object's own picture and its coverage, kept between draws.
  QImage layers_[2];
  QImage& Layer(int which, int width, int height);
  bool fastDrawing_ = false;
  std::unique_ptr<QTimer> fastTimer_;
  void StartFastDrawing();
  void FastDrawTimer();
  std::unique_ptr<TIEBitmap> gripImage_;
  TIEUnits mUnit_ = ieuPIXELS;
  int floatDigits_ = 2, floatPrecision_ = 15;
  double measureScale_ = 1.0;
  std::vector<std::unique_ptr<platform::TMemoryStream>> objectUndo_;
  bool undoTakenAtPress_ = false;

  // Mouse state, in client pixels unless named otherwise.
  platform::TPoint LimitToImage(int x, int y) const;
  int ChooseCreation() const;
  void DeselectAllBut(int hobj);
  void DrawRubberBand(TIEBitmap* dest);
  TIEVKind creating_ = vkNone;
  int heldGrip_ = 0;
  platform::TPoint pressRaw_{0, 0}, press_{0, 0}, rubberEnd_{0, 0}, dragOffset_{0, 0};
  bool captured_ = false, changed_ = false, changing_ = false, pendingSelection_ = false;
  bool doubleClick_ = false, dragged_ = false, banding_ = false;
  // The polyline and the angle being built, and the polyline's last point.
  int buildingPolyline_ = -1, buildingAngle_ = -1;
  platform::TPoint polylineLast_{0, 0};
  // The point or segment of the selected polyline held by the press.
  int heldPoint_ = -1, heldSegment_ = -1;
  bool pointsEdited_ = false;
  platform::TPoint lastMouse_{0, 0};
  // Measuring a dragged length: its last value and whether it is shown.
  double lastMeasure_ = 0;
  bool measuring_ = false;
  // Where the hint box was put and what it says; empty while it is not shown.
  platform::TPoint hintAt_{0, 0};
  std::string hintText_;
  void DrawMeasureHintBox(TIEBitmap* dest);
  void MoveObjects(uint16_t shift, int x, int y);
  double MeasureDragLength(int x, int y) const;
  void PressPolyline(uint16_t shift, platform::TPoint p);
  void PressAngle(uint16_t shift, platform::TPoint p);
  void FinishPolyline();
  void DragPolylinePoint(platform::TPoint p);
  void ReleasePolylinePoint(uint16_t shift, int x, int y);
  void ShowHoverCursor(uint16_t shift, platform::TPoint p, platform::TPoint raw);
  // Plug-in objects: the one of a handle, the one at distance 0 under a
  // client point, and the one the mouse is over (a handle, -1 for none).
  TIEVPlugObject* PlugObjectOf(int hobj);
  TIEVPlugObject* PlugObjectAtScreen(int x, int y);
  void HoverPlugObjects(uint16_t shift, int x, int y);
  int hoverPlug_ = -1;
  int textEdit_ = -1;
  std::string editOldText_;
  int editStartX2_ = 0;
  bool destroying_ = false;
  bool editorsHooked_ = false;  // the window's editors call this view back
  // The window's editors, null without a window that has them.
  TVectTextEditors* Editors() const;
  void TextEditKeyDown(uint16_t& key, platform::TShiftState shift);
  // A text with AutoSize widens while it is typed.
  void TextEditChanged();
  void MemoEditKeyDown(uint16_t& key, platform::TShiftState shift);
  void SaveEditUndo();
};

}  // namespace imaging
