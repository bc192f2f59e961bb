// TImagingMView, the thumbnail grid: many pictures in equal cells (or one at
// a time), kept in file-backed stores, loaded in the background while their
// cells are shown, with a selection and a play mode that shows the pictures
// one after another.
//
// Threads: the loader thread and its workers never touch the records or the
// stores. A worker reads one file into a bitmap of its own and posts the
// result to the GUI thread, which stores it under the record's stable id, so
// a picture never lands in a record that moved or went away meanwhile.
#pragma once

#include <QFontMetrics>
#include <QImage>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "imaging/core/ieutils_VirtualImageList.h"
#include "imaging/io/iemio.h"
#include "imaging/io/imagingio.h"
#include "imaging/processing/imagingproc.h"
#include "imaging/processing/imagingproc_Transitions.h"
#include "imaging/views/ieview.h"
#include "imaging/views/imagingvect.h"
#include "imaging/views/imagingview.h"
#include "platform/Classes.h"

namespace platform {
class TPostTarget;
}

namespace imaging {

struct TIEBackgroundPaint;

// Text shortened to Width with "..." (at its start with TruncSide 1).
QString FitCaption(const QString& text, const QFontMetrics& fm, int width, int truncSide);

enum TIEMDisplayMode : uint8_t { mdGrid = 0, mdSingle };
enum TIEStoreType : uint8_t { ietNormal = 0, ietThumb };
enum TIEMStyle : uint8_t { iemsFlat = 0, iemsACD };
enum TIESStyle : uint8_t { iessAround = 0, iessACD };
enum : uint8_t { iemoRegion = 1 << 0, iemoSelectOnMouseUp = 1 << 1, iemoLeaveOneSelected = 1 << 2 };
enum : uint8_t { mmiScroll = 1 << 0, mmiSelect = 1 << 1 };
enum : uint8_t { mkiMoveSelected = 1 << 0 };

// A caption of a cell: 0 at its top, 1 at its bottom edge (info), 2 just
// below the picture.
struct TIEMText {
  std::string Caption;
  platform::TFont Font;
  platform::TColor Background = platform::clBtnFace;
  platform::TBrushStyle BackgroundStyle = platform::bsSolid;
  int Position = 0;
  // 1: a caption too wide loses characters at its start; 0: at its end.
  int TruncSide = 1;
};

struct TIEMImageRecord {
  uint64_t Key = 0;  // stable for the record's life, unlike its index
  TIEVirtualImageList::PImage CacheEntry = nullptr;
  TIEVirtualImageList::PImage DisplayEntry = nullptr;
  int X = 0, Y = 0, Row = 0, Col = 0;
  platform::TColor Background = platform::clBtnFace;
  std::string FileName;
  // Set when FileName names a frame of an existing file ("name::N").
  std::string FrameFile;
  int Frame = -1;
  int ID = -1;
  int DelayTime = 0;  // milliseconds in play mode
  TIEMText TopText, InfoText, BottomText;
  platform::TRect ImageRect;
  // Why the picture could not be read, in its reader's words; empty while
  // it is not known to have failed. The cell's hint shows it.
  std::string Failure;
};

using TIEImageIDRequestEx = std::function<void(platform::TObject*, int id, TIEBitmap*& bitmap)>;
using TIEImageSelectEvent = std::function<void(platform::TObject*, int index)>;
using TIEWrongImageEvent =
    std::function<void(platform::TObject*, TIEBitmap* outBitmap, int index, bool& handled)>;
using TIEPlayFrameEvent = std::function<void(platform::TObject*, int frameIndex)>;
using TIEMViewChangeEvent = std::function<void(platform::TObject*, int change)>;

// Called on a background load's thread once its reader can be cancelled,
// before it reads: tests hold a load there to cancel it before its read
// begins.
extern std::function<void()> MViewLoadBeginHook;

class TImagingMView : public TIEView, public TIEAttachedMView {
 public:
  explicit TImagingMView(platform::TObject* owner = nullptr);
  ~TImagingMView() override;

  // ---- Host ----
  TIEViewHost* Host() const { return host_; }
  void SetHost(TIEViewHost* host);
  // The control's size while no host shows it (180 x 90 at start).
  void SetBounds(int width, int height);
  int ClientWidth() const;
  int ClientHeight() const;

  // ---- Settings ----
  int ThumbWidth() const { return thumbWidth_; }
  int ThumbHeight() const { return thumbHeight_; }
  void SetThumbWidth(int v);
  void SetThumbHeight(int v);
  int HorizBorder() const { return horizBorder_; }
  int VertBorder() const { return vertBorder_; }
  void SetHorizBorder(int v);
  void SetVertBorder(int v);
  int UpperGap() const { return upperGap_; }
  int BottomGap() const { return bottomGap_; }
  void SetUpperGap(int v);
  void SetBottomGap(int v);
  // Columns; -1 as many as fit the client width; 0 or less one row.
  int GridWidth() const { return gridWidth_; }
  void SetGridWidth(int v);
  TIEMDisplayMode DisplayMode() const { return displayMode_; }
  void SetDisplayMode(TIEMDisplayMode v);
  int ImageCacheSize() const { return imageStore_->MaxMapped; }
  void SetImageCacheSize(int v) { imageStore_->MaxMapped = v; }
  TIEStoreType StoreType = ietNormal;
  // Background loads at once; 0 loads every picture while it is painted.
  int ThreadPoolSize = 5;
  // Pictures that cannot be read are deleted when their cells are painted.
  bool RemoveCorrupted() const { return removeCorrupted_; }
  void SetRemoveCorrupted(bool v);
  // Each cell in its picture's own background colour.
  bool DrawImageBackground() const { return drawImageBackground_; }
  void SetDrawImageBackground(bool v);
  TIEMStyle Style() const { return style_; }
  void SetStyle(TIEMStyle v);
  TIESStyle SelectionStyle() const { return selectionStyle_; }
  void SetSelectionStyle(TIESStyle v);
  bool VisibleSelection() const { return visibleSelection_; }
  void SetVisibleSelection(bool v);
  // The selection frame: its width while the grid has the focus, its colour.
  int SelectionWidth() const { return selectionWidth_; }
  void SetSelectionWidth(int v);
  platform::TColor SelectionColor() const { return selectionColor_; }
  void SetSelectionColor(platform::TColor v);
  platform::TColor ThumbnailsBackground = platform::clBtnFace;
  TIEBackgroundStyle ThumbnailsBackgroundStyle() const { return thumbnailsBackgroundStyle_; }
  void SetThumbnailsBackgroundStyle(TIEBackgroundStyle v);
  TIEBackgroundStyle BackgroundStyle() const { return backgroundStyle_; }
  void SetBackgroundStyle(TIEBackgroundStyle v);
  // Lines around each cell, and the one-pixel line around each picture.
  int ThumbnailsBorderWidth() const { return thumbnailsBorderWidth_; }
  void SetThumbnailsBorderWidth(int v);
  platform::TColor ThumbnailsBorderColor() const { return thumbnailsBorderColor_; }
  void SetThumbnailsBorderColor(platform::TColor v);
  bool ThumbnailsInternalBorder() const { return thumbnailsInternalBorder_; }
  void SetThumbnailsInternalBorder(bool v);
  platform::TColor ThumbnailsInternalBorderColor() const { return thumbnailsInternalBorderColor_; }
  void SetThumbnailsInternalBorderColor(platform::TColor v);
  bool EnableAlphaChannel() const { return enableAlphaChannel_; }
  void SetEnableAlphaChannel(bool v);
  // Each cell filled with its colour before and around its picture.
  bool FillThumbnail() const { return fillThumbnail_; }
  void SetFillThumbnail(bool v);
  bool EnableMultiSelect() const { return enableMultiSelect_; }
  void SetEnableMultiSelect(bool v);
  uint8_t MultiSelectionOptions = 0;
  // Kept for the grid's owner; play mode cuts from picture to picture, and
  // the grid starts no transition itself.
  TIETransitionType TransitionEffect = iettNone;
  int TransitionDuration = 1000;
  platform::TFont TopTextFont, InfoTextFont, BottomTextFont;
  // Drawn over the background: at the top-left, stretched, or tiled.
  platform::TPicture* WallPaper() { return &wallPaper_; }
  // Takes Graphic (null: none) as the wallpaper.
  void SetWallPaper(std::unique_ptr<platform::TGraphic> graphic);
  TIEWallPaperStyle WallPaperStyle() const { return wallPaperStyle_; }
  void SetWallPaperStyle(TIEWallPaperStyle v);
  // A shadow under each picture (off at start).
  TIEVSoftShadow SoftShadow{false, 3.0, 3, 3, 100, {0, 0, 0}};
  // Squares of the chessboard backgrounds (no repaint until the next one).
  int ChessboardSize() const { return chessboardSize_; }
  platform::TBrushStyle ChessboardBrushStyle() const { return chessboardBrushStyle_; }
  void SetChessboardStyle(int size, platform::TBrushStyle style);
  // The bottom colour of the gradient backgrounds.
  platform::TColor GradientEndColor() const { return 0xFF0000; }

  // ---- Events ----
  TIEMViewChangeEvent OnViewChange;
  TIEImageSelectEvent OnImageSelect, OnImageDeselect;
  TIEImageIDRequestEx OnImageIDRequestEx;
  // A framework bitmap for an image ID, asked first.
  std::function<void(platform::TObject*, int id, platform::TBitmap*& bitmap)> OnImageIDRequest;
  // While painting, each cell's share of the paint (percent, index).
  std::function<void(platform::TObject*, int percent, int index)> OnDrawProgress;
  TIEWrongImageEvent OnWrongImage;
  TIEPlayFrameEvent OnPlayFrame;
  // Around each cell's drawing, on the back buffer's canvas, with the cell's
  // top-left in client pixels; the second after-event also gets the rectangle
  // the picture took.
  std::function<void(platform::TObject*, int index, int left, int top, platform::TCanvas*)>
      OnBeforeImageDraw, OnImageDraw;
  std::function<void(platform::TObject*, int index, int left, int top,
                     const platform::TRect& imageRect, platform::TCanvas*)>
      OnImageDraw2;
  // May move and resize the cell's drawing (ThumbRect from 0, 0, cell size);
  // cells drawn with it get no selection frame.
  std::function<void(platform::TObject*, int index, int left, int top, TIEBitmap* target,
                     platform::TRect& thumbRect)>
      OnBeforeImageDrawEx;
  platform::TNotifyEvent OnAllDisplayed;
  // Progress of the pictures read on the GUI thread (GetBitmap, frames);
  // the background loads report none.
  TIEProgressEvent OnIOProgress;

  // What the mouse (mmi* bits) and the keys (mki* bits) do; stored only,
  // read at the next press.
  uint8_t MouseInteract() const { return mouseInteract_; }
  virtual void SetMouseInteract(uint8_t value) { mouseInteract_ = value; }
  uint8_t KeyInteract() const { return keyInteract_; }
  virtual void SetKeyInteract(uint8_t value) { keyInteract_ = value; }

  // ---- The multi-image input/output component ----
  // Made on first use and attached: it keeps each image's parameters, those
  // of its reader once the picture is loaded.
  TImagingMIO* GetMIO();
  // The processing component, made on first use and attached: it works on
  // the selected picture (the first is selected when none is).
  TImagingProc* GetProc();
  // Handed to both components, now and when they are made.
  virtual void SetOnProgress(TIEProgressEvent callback);
  virtual TIEProgressEvent GetOnProgress() const { return onProgress_; }
  virtual void SetOnFinishWork(platform::TNotifyEvent callback);
  virtual platform::TNotifyEvent GetOnFinishWork() const { return onFinishWork_; }
  void* RegisterBitmapChangeEvent(TIEBitmapChangeEvent callback, void* owner) override {
    return TIEView::RegisterBitmapChangeEvent(std::move(callback), owner);
  }
  void RemoveBitmapChangeEvent(void* registration) override {
    TIEView::RemoveBitmapChangeEvent(registration);
  }
  int GetImageCount() override { return static_cast<int>(records_.size()); }
  int GetChangeKind() override { return changeKind_; }
  int GetChangeIndex() override { return changeIndex_; }
  int GetChangeIndex2() override { return 0; }
  int SelectedImage() override { return selectedImage_; }
  void SetBackground(platform::TColor color) override;
  // The selected picture as a framework bitmap; null without one.
  platform::TBitmap* GetTBitmap() override;
  void ImageChange() override { Update(); }

  // ---- The list ----
  int GetImageCount() const { return static_cast<int>(records_.size()); }
  const TIEMImageRecord* Record(int index) const;
  void InsertImage(int index) override;
  bool DeleteImage(int index);
  void Clear();
  // One image per frame of the file, named "file::N", loaded when shown.
  void FillWithFileFrames(const std::string& fileName);
  void SetImageFileName(int index, const std::string& name);
  std::string GetImageFileName(int index) const;
  // Why image Index shows the wrong-picture mark, in its reader's words
  // (a refused video, a picture too large to preview, a file that cannot
  // be opened); empty for a picture that was read or is not read yet.
  std::string GetImageFailure(int index) const;
  void SetImageID(int index, int id);
  void SetImageDelayTime(int index, int ms) override;
  int GetImageDelayTime(int index) const;
  void SetImageTopText(int index, const std::string& text);
  void SetImageInfoText(int index, const std::string& text);
  void SetImageBottomText(int index, const std::string& text);
  void CallBitmapChangeEvents() override;

  // ---- Layout and scrolling ----
  void UpdateLayout();
  void UpdateView(bool dropDisplayCache);
  void Update() override { UpdateView(true); }
  int Columns() const;
  int ExtentWidth() const { return extentWidth_; }
  int ExtentHeight() const { return extentHeight_; }
  int GetImageRow(int index) const;
  int GetImageCol(int index) const;
  int ImageAtPos(int x, int y) const;
  int ImageIndexAt(int row, int col) const { return col + row * Columns(); }
  // 2 whole cell inside the client area, 1 partly, 0 not or a bad index.
  int ImageVisibility(int index) const;
  bool IsImageVisible(int index) const;
  int ViewX() const { return viewX_; }
  int ViewY() const { return viewY_; }
  void SetViewX(int v);
  void SetViewY(int v);
  void SetViewXY(int x, int y);
  void GetMaxViewXY(int& maxX, int& maxY) const;
  // Wheel and scroll-bar input (the user's): Delta > 0 scrolls up a row.
  void MouseWheel(int delta);
  void DoScroll(bool horizontal, int code, int thumbPosition);
  double HScrollScale() const { return hScrollScale_; }
  double VScrollScale() const { return vScrollScale_; }
  // Which window scroll bars may appear.
  TIEScrollStyle ScrollBars() const { return scrollBars_; }
  void SetScrollBars(TIEScrollStyle value);
  // Bars without bevels (off at start).
  bool FlatScrollBars() const { return flatScrollBars_; }
  void SetFlatScrollBars(bool value);
  // Line and page steps of the bars in pixels (-1: a row or column, the client).
  TIEScrollBarParams HScrollBarParams, VScrollBarParams;

  // ---- Pictures and loading ----
  // Stores a copy of Bitmap as image Index (reduced to the cell with ietThumb).
  void SetImage(int index, TIEBitmap* bitmap) override;
  void SetImageFromTBitmap(int index, platform::TBitmap* bitmap);
  // The size of the picture a stored thumbnail stands for (none without one).
  void SetImageOriginalWidth(int index, int width);
  void SetImageOriginalHeight(int index, int height);
  int GetImageOriginalWidth(int index) const;
  int GetImageOriginalHeight(int index) const;
  // The picture of image Index checked out of the store, loaded first when
  // it is not held; null when it cannot be had. Give it back with ReleaseBitmap.
  TIEBitmap* GetBitmap(int index);
  void ReleaseBitmap(TIEBitmap* bitmap, bool writeBack);
  TIEBitmap* GetIEBitmap() override;
  TIEBitmap* GetAlphaChannel() override { return nullptr; }
  bool HasAlphaChannel() override { return false; }
  void RemoveAlphaChannel(bool) override {}
  void LockPaint() override { ++paintLock_; }
  int UnlockPaint() override;
  int UnlockPaintNoUpdate() override;
  // Loads now on this thread; false when the picture could not be read (the
  // wrong-picture mark is stored in its place).
  bool LoadImageNow(int index);
  // Queues a background load at Position (-1 appends); false when the image
  // cannot be loaded that way (frames, ID requests, no file name).
  bool QueueImageLoad(int index, int position);
  void CancelImageLoad(int index);
  // Drops the queued loads of images no longer shown and cancels their
  // running ones.
  void PruneLoads();
  // Drops every queued load and cancels the running ones, then waits about
  // a second at most for their workers, which stop at their reader's next
  // abort check. A reader that checks none may outlast the wait: what it
  // reads then is dropped, as of every cancelled load.
  void StopLoading();
  bool IsHeld(int index) const;
  // Loads queued, running, or done with their pictures not yet stored.
  int PendingLoads();
  // Multi-frame files held open for their frames (a few at most; a file
  // no image names any more is closed).
  int OpenFrameFiles() const;
  // Drops the full pictures of images far from the visible cells.
  void DropFarImages(int first, int last);
  // The image can be read again: it has a file, or an ID a handler serves.
  bool HasImageSource(const TIEMImageRecord& rec) const;
  virtual void PaintWrongImage(TIEBitmap* bitmap, int index);

  // ---- Painting (imagingmview_Paint.cpp) ----
  // Renders the client area into the back buffer; false with nothing to show.
  bool PaintBackBuffer();
  const QImage& BackBufferImage() const { return backImage_; }
  void DrawThumbnail(TIEBitmap* target, TIEMImageRecord& rec, int index, bool selected);
  // The height a cell of CellHeight leaves to Rec's picture, between the
  // gaps and above its bottom caption (at least 1).
  int PictureHeight(const TIEMImageRecord& rec, int cellHeight) const;
  bool HasFocus = false;
  platform::TNotifyEvent OnPainted;
  // The screen's colours changed: repaints unless the program's main window
  // realizes the colours and that changed none of them. Always true.
  bool PaletteChanged(bool foreground);

  // ---- Selection (imagingmview_Select.cpp) ----
  int SelectedImage() const { return selectedImage_; }
  void SetSelectedImage(int index) override;
  bool IsSelected(int index) const;
  const std::vector<int>& MultiSelectedImages() const { return multiSelected_; }
  void DeselectAll();
  void DeselectAllNoUpdate();
  void MoveSelection(int kind);
  void MouseDown(TIEMouseButton button, uint16_t shift, int x, int y);
  void MouseMove(uint16_t shift, int x, int y);
  void MouseUp(TIEMouseButton button, uint16_t shift, int x, int y);
  void DoubleClick() { dblClickPending_ = true; }
  // Virtual key codes 33..40 (page up .. arrow down); false for other keys.
  bool KeyDown(uint16_t key, uint16_t shift);

  // ---- Play mode ----
  bool Playing() const { return playing_; }
  void SetPlaying(bool play);
  void PlayFrame();
  int PlayIndex() const { return playIndex_; }
  // The transition-effects object, made with the grid and freed with it.
  TIETransitionEffects* TransitionEffects() const { return transition_.get(); }

 protected:
  void BorderChanged() override;
  void DoViewChange(int change);
  void DoImageSelect(int index);
  void DoImageDeselect(int index);

 private:
  // A multi-frame file kept open while its frames are read: a picture file
  // through Stream, a video (no Stream) as IO's open media file.
  struct FrameFile {
    std::string Name;
    std::unique_ptr<platform::TFileStream> Stream;
    std::unique_ptr<TImagingIO> IO;
  };
  struct LoadJob;
  struct Result;
  friend class TImagingMViewWidget;

  int IndexOfKey(uint64_t key) const;
  void DecideFrameName(TIEMImageRecord& rec);
  void StoreLoaded(int index, std::unique_ptr<TIEBitmap> bitmap, int origW, int origH, bool failed,
                   const std::string& failure, const TIOParamsVals& params);
  void LoaderFinished(std::shared_ptr<Result> result);
  void LoaderThread();
  void Worker();
  void RunLoad(std::shared_ptr<LoadJob> job);
  void DeleteEntries(TIEMImageRecord& rec);
  // The open file of a frame name's file, opened (raising when it cannot
  // be) and kept when it is not open yet.
  FrameFile& GetFrameFileIO(const std::string& file);
  void CloseFrameFileIfUnused(const std::string& file);
  void FreeFrameFileIOs();
  void ClearDisplayCache();
  void AddShadow(TIEBitmap& copy, int dw, int dh, platform::TRect& rect);
  TIEBackgroundPaint BackgroundPaint(uint8_t style, platform::TColor color) const;
  void SelectIndex(int index);
  void SelectAtPos(int x, int y, uint16_t shift);
  void SelectRange(int anchor, int x, int y);
  void ReleaseCurrent();
  // After the selection went: the processing component lets go of the
  // picture it was given.
  void DetachProcFromCurrent();
  void StartPlayTimer(int ms);
  void ShowBars();

  TIEViewHost* host_ = nullptr;
  int width_ = 180, height_ = 90;
  int thumbWidth_ = 100, thumbHeight_ = 100;
  int horizBorder_ = 4, vertBorder_ = 4;
  int upperGap_ = 0, bottomGap_ = 0;
  int gridWidth_ = 0;
  TIEScrollStyle scrollBars_ = ssBoth;
  bool flatScrollBars_ = false;
  TIEMDisplayMode displayMode_ = mdGrid;
  TIEMStyle style_ = iemsACD;
  TIESStyle selectionStyle_ = iessAround;
  bool visibleSelection_ = true;
  bool removeCorrupted_ = false;
  bool drawImageBackground_ = false;
  int selectionWidth_ = 2;
  platform::TColor selectionColor_ = 0xFFA0A0;
  TIEBackgroundStyle thumbnailsBackgroundStyle_ = iebsSolid;
  TIEBackgroundStyle backgroundStyle_ = iebsSolid;
  int thumbnailsBorderWidth_ = 0;
  platform::TColor thumbnailsBorderColor_ = platform::clBlack;
  bool thumbnailsInternalBorder_ = false;
  platform::TColor thumbnailsInternalBorderColor_ = platform::clBlack;
  bool enableAlphaChannel_ = true;
  bool fillThumbnail_ = true;
  bool enableMultiSelect_ = false;
  platform::TPicture wallPaper_;
  TIEWallPaperStyle wallPaperStyle_ = iewoNormal;
  int paintLock_ = 0;
  bool updating_ = false;
  bool destroying_ = false;

  std::vector<std::unique_ptr<TIEMImageRecord>> records_;
  uint64_t nextKey_ = 1;
  int changeKind_ = 0, changeIndex_ = 0;
  int viewX_ = 0, viewY_ = 0;
  int extentWidth_ = 0, extentHeight_ = 0;
  double hScrollScale_ = 1.0, vScrollScale_ = 1.0;
  bool userAction_ = false;

  std::unique_ptr<TIEVirtualImageList> imageStore_, displayCache_;
  std::unique_ptr<TImagingMIO> mio_;
  std::unique_ptr<TImagingProc> proc_;
  TIEProgressEvent onProgress_;
  platform::TNotifyEvent onFinishWork_;
  uint8_t mouseInteract_ = mmiSelect;
  uint8_t keyInteract_ = mkiMoveSelected;
  TIEBitmap* currentBitmap_ = nullptr;
  // Most recently used last; the GUI thread's alone (frames never load in
  // the background).
  std::vector<std::unique_ptr<FrameFile>> frameFiles_;

  // Shared with the loader thread and the workers; everything else of the
  // view belongs to the GUI thread.
  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<std::shared_ptr<LoadJob>> waitQueue_;
  std::vector<std::shared_ptr<LoadJob>> running_;
  // Keys of loads whose pictures are posted to the GUI thread and not yet
  // stored: a paint in between must not queue them again.
  std::vector<uint64_t> delivering_;
  // Loads taken off the queue, waiting for a worker; the workers stay for
  // the next loads, one for each load running at once.
  std::deque<std::shared_ptr<LoadJob>> started_;
  std::condition_variable work_;
  std::vector<std::thread> workers_;
  int poolSize_ = 5;  // ThreadPoolSize as the loader thread sees it
  bool terminate_ = false;
  std::thread loader_;
  std::unique_ptr<platform::TPostTarget> post_;

  // Painting.
  int chessboardSize_ = 16;
  platform::TBrushStyle chessboardBrushStyle_ = platform::bsSolid;
  QImage backImage_;
  std::unique_ptr<TIEBitmap> backBuffer_;
  bool allShown_ = false;

  // Selection.
  int selectedImage_ = -1;
  std::vector<int> multiSelected_;
  int selectionAnchor_ = 0;
  bool addMode_ = false, extendMode_ = false, selectionChanged_ = false;
  int downX_ = 0, downY_ = 0, downViewX_ = 0, downViewY_ = 0, downImage_ = -1, lastImage_ = -1;
  bool mouseDownPending_ = false, rangeSelected_ = false, dblClickPending_ = false;
  bool captured_ = false;

  // Play mode.
  bool playing_ = false;
  int playIndex_ = 0;
  int shownIndex_ = 0;  // the picture play mode shows now
  TIEMDisplayMode savedDisplayMode_ = mdGrid;
  int savedSelected_ = -1;
  bool inPlayFrame_ = false;
  std::unique_ptr<platform::TTimer> playTimer_;
  std::unique_ptr<TIETransitionEffects> transition_;
};

}  // namespace imaging
