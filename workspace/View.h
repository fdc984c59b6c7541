#pragma once
// Views: several cameras at once, each in a container placed freely on a
// canvas of a fixed size, optionally over a background picture.
//
// - TBaseControl: a control the user moves and resizes with the mouse (hit
//   zones on its border, snapping to the parent's edges and to its siblings)
//   and the keyboard while it is in design mode.
// - TView: the canvas; reads and writes the view file (".vw").
// - TViewItem: a container bound to one camera file; while the view is active
//   it runs a camera control (TIPCam2) filling it.
// - TViewThumbnail: a small read-only preview of a view file.
//
// The view file is a plain INI file (Windows-1251):
//   [general]  width, height (320 x 240 when missing), BitmapPath (a BMP file)
//   [1] [2] ... one section per container in stacking order, bottom first:
//              ItemName (camera file), left, top (0), width, height (320 x 240)
// The reader takes the number of containers as the number of sections minus
// one and reads the sections "1" to that number; names match without regard
// to letter case. An integer that is missing or not a number takes its default.
//
// Paths are Windows-1251 with "/" separators; a backslash read from a view
// file becomes "/" (files written on Windows), as camera files' record
// folders do. User-interface thread only, like every widget.
#include "CamImage.h"
#include "Handoff.h"

#include <QRect>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QColor;
class QMenu;
class QPainter;
class TIPCam2;

// Posted to a view: delete its focused container after asking.
inline constexpr unsigned WM_VIEW_DELETE_ITEM = WM_USER + 111;

// Size of a new view, container and preview.
inline constexpr int kDefaultViewWidth = 320;
inline constexpr int kDefaultViewHeight = 240;
// No control is made smaller than this by the mouse or the keyboard.
inline constexpr int kMinControlWidth = 32;
inline constexpr int kMinControlHeight = 24;
// Coordinates and sizes read from a view file are cut to this (the largest
// side of a widget), so no sum of two of them leaves the int range.
inline constexpr int kMaxViewCoordinate = 16777215;
// Most containers a view file gives; sections beyond are not read (a damaged
// file of millions of sections would otherwise cost a widget each).
inline constexpr int kMaxViewItems = 1024;

// One container as the view file holds it.
struct TThumbnailItem {
  std::string ItemName;  // camera file, "" when unbound
  int Left = 0, Top = 0;
  int Width = kDefaultViewWidth, Height = kDefaultViewHeight;
};

// The contents of a view file.
struct TViewFile {
  // The file has more than the general section: size and background were read
  // from it (a file of the general section alone keeps the defaults).
  bool HasContents = false;
  int Width = kDefaultViewWidth, Height = kDefaultViewHeight;
  std::string BitmapPath;
  std::vector<TThumbnailItem> Items;  // stacking order, bottom first
};

// Reads FileName into View by the rules above. False, View untouched, when the
// file does not exist. A file with the general section alone (or no section)
// gives the defaults and no container.
bool ReadViewFile(const std::string& FileName, TViewFile& View);
// Writes View as FileName: "general" first, then the sections "1" to the number
// of containers. The old file stays whole until the new one is complete (a
// file written beside it takes its place at once); missing folders above it
// are created. False, the old file untouched, when it cannot be written.
bool WriteViewFile(const std::string& FileName, const TViewFile& View);

// What an item of the container's menu does, and the camera file it binds.
struct TMenuItemData {
  enum TKind { mkSeparator = 0, mkFolder = 1, mkFile = 2, mkUnbind = 3, mkDeleteItem = 4 };
  int Kind = mkSeparator;
  std::string Path;  // Windows-1251
};

// Where a TBaseControl's border is under the pointer.
enum THitZone { hzNone, hzLeft, hzRight, hzTop, hzBottom, hzTopLeft, hzTopRight, hzBottomLeft, hzBottomRight };
// How a control is placed in its parent: freely, or filling it (alClient) or
// one of its edges.
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

class TBaseControl : public QWidget {
 public:
  explicit TBaseControl(QWidget* Parent = nullptr);

  // Whether the mouse moves and resizes the control (off: the control is fixed).
  bool DesignMode() const { return FDesignMode; }
  void SetDesignMode(bool Value);

  // alClient fills the parent (and follows its size); the edges take the
  // parent's width or height at that edge. alNone leaves the bounds as they are.
  TAlign Align() const { return FAlign; }
  void SetAlign(TAlign Value);

  // Moves and sizes the control; raises OnChanged when the bounds change.
  // Every move and resize of the control goes through here (mouse, keys,
  // alignment, the view's reader); a geometry set by other means is reported
  // once the control sees its move or resize event.
  void SetBounds(int Left, int Top, int Width, int Height);
  void SetBounds(const QRect& Bounds) { SetBounds(Bounds.x(), Bounds.y(), Bounds.width(), Bounds.height()); }

  // The zone at Point (control coordinates): hzNone unless DesignMode is on
  // and the control has the focus; never a zone while it fills its parent.
  THitZone HitZone(const QPoint& Point) const;
  // Whether a mouse move is under way.
  bool Moving() const { return FMoving; }

  // Raised after the control was moved or resized by any means, and when its
  // content changes. Sender is the control.
  std::function<void(TBaseControl& Sender)> OnChanged;

 protected:
  virtual void DoChanged();
  // A key the control does not handle itself (anything but the arrows). The
  // base ignores it, so it goes on to the parent widget: keys pressed on a
  // container reach its view.
  virtual void KeyDown(QKeyEvent* Event);

  // The 5 x 5 handles at the corners and edge middles (design mode, focused).
  void PaintHandles(QPainter& Painter) const;
  // A bar across the top with Left text at its left and Right text 4 pixels
  // from its right edge; a box with Text in the middle of the control.
  void PaintBar(QPainter& Painter, const QColor& Colour, const QString& Left, const QString& Right) const;
  void PaintCentredBox(QPainter& Painter, const QColor& Colour, const QString& Text) const;
  // "x=<left>, y=<top> (<width>x<height>)".
  QString BoundsText() const;

  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;
  void moveEvent(QMoveEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void ApplyAlign();
  // Sets the bounds without reporting them; true when they changed.
  bool Place(const QRect& Bounds);
  void ReportBounds();
  void MoveTo(const QPoint& Pointer);
  void ResizeTo(const QPoint& GlobalPointer);
  void ArrowKey(int Key, Qt::KeyboardModifiers Modifiers);

  bool FDesignMode = true;
  TAlign FAlign = alNone;
  QRect FReportedBounds;       // the bounds OnChanged last reported
  bool FMoving = false;
  QPoint FMovePress;           // where the move's press was, in the control
  THitZone FResizing = hzNone; // the zone a resize drag started on
  QPoint FResizePress;         // global position of that press
  QRect FResizeStart;          // the bounds when it started
};

class TViewItem;

class TView : public TBaseControl {
 public:
  // A new view: 320 x 240, design mode, inactive, no containers.
  explicit TView(QWidget* Parent = nullptr);
  ~TView() override;

  // Adds the containers and background of FileName to the view (containers
  // already there stay) and takes the file's name as ViewName. False when the
  // file does not exist.
  bool LoadFromFile(const std::string& FileName);
  // Writes the view's size, background and containers (stacking order, bottom
  // first; a container filling the view with its filling bounds). False when
  // it was not written; the old file then stays as it was.
  bool SaveToFile(const std::string& FileName) const;

  // Active: every container runs its camera, double-click fills the view with
  // it. Inactive: design mode, containers editable, no cameras.
  bool Active() const { return FActive; }
  void SetActive(bool Value);

  // The background picture, a BMP file. Setting trims the text; a new value is
  // kept, the picture loaded when the file can be read (else the old picture
  // stays), OnChanged raised.
  const std::string& BitmapPath() const { return FBitmapPath; }
  void SetBitmapPath(const std::string& Value);
  const TCamImage& Bitmap() const { return FBitmap; }

  // "View" for a new view; a different value raises OnChanged.
  const std::string& ViewName() const { return FViewName; }
  void SetViewName(const std::string& Value);

  // The containers in the order they were made (the container's number is its
  // index); the stacking order is the order of the view's children.
  const std::vector<TViewItem*>& Items() const { return FItems; }
  // Containers bottom first, as saved.
  std::vector<TViewItem*> StackedItems() const;
  // A new container: 320 x 240 at the top-left corner, in the view's mode,
  // connected to the view (double-click, OnChanged). Owned by the view.
  TViewItem* AddItem();

  // Queues Message for the view, handled after the current event.
  // WM_VIEW_DELETE_ITEM is the one message a view handles.
  void PostMessage(unsigned Message);

  // Opens on a right click (not owned); null: none.
  void SetPopupMenu(QMenu* Menu) { FPopupMenu = Menu; }
  std::function<void(TView& Sender)> OnDblClick;
  std::function<void(TView& Sender)> OnClick;

 protected:
  void KeyDown(QKeyEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;

 private:
  friend class TViewItem;
  // WM_VIEW_DELETE_ITEM: asks before deleting each focused container.
  void DeleteFocusedItems();
  // A container's double-click while active: fill the view with it or put it back.
  void ToggleMaximized(TViewItem& Item);
  void ItemDestroyed(TViewItem* Item);

  bool FActive = false;
  std::string FBitmapPath;
  TCamImage FBitmap;
  std::string FViewName = "View";
  std::vector<TViewItem*> FItems;  // children, owned by Qt
  QMenu* FPopupMenu = nullptr;
};

class TViewItem : public TBaseControl {
 public:
  // A new container: 320 x 240 at the top-left corner of View, design mode, inactive.
  explicit TViewItem(TView* View);
  ~TViewItem() override;

  // Active: no design mode and no menu; a camera control fills the container
  // when ItemName names a camera file that can be read, loaded from it and
  // connected. Inactive: the camera control is destroyed.
  bool Active() const { return FActive; }
  void SetActive(bool Value);

  // The bound camera file, "" when unbound. A different value raises OnChanged;
  // an active container's camera follows it (the old one goes, the new one runs).
  const std::string& ItemName() const { return FItemName; }
  void SetItemName(const std::string& Value);

  // The running camera (active, bound to a readable camera file), else null.
  TIPCam2* Camera() const { return FCamera; }
  // Its index among the view's containers in the order they were made.
  int Number() const;
  TView* View() const { return FView; }

  // The bounds a container filling the view returns to.
  QRect RestoreBounds() const { return FRestoreBounds; }
  void SetRestoreBounds(const QRect& Bounds) { FRestoreBounds = Bounds; }
  bool Maximized() const { return Align() == alClient; }

  // The context menu, rebuilt as it is each time it opens (design mode only):
  // unbind, the camera files of the workspace, delete. Owned by the container.
  QMenu* ContextMenu();

  // The camera inside was double-clicked (any mode). Sender is the container.
  std::function<void(TViewItem& Sender)> OnDblClick;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void StartCamera();
  void StopCamera();
  void FillCameraMenu(QMenu* Menu, const std::string& Folder);
  void MenuChosen(const TMenuItemData& Data);

  TView* FView;
  bool FActive = false;
  std::string FItemName;
  QRect FRestoreBounds;
  TIPCam2* FCamera = nullptr;  // a child while active
  bool FFileMissing = false;   // active, and the bound camera file does not exist
  QMenu* FMenu = nullptr;      // a child
};

class TViewThumbnail : public QWidget {
 public:
  // A new preview: 320 x 240, scale 1, no containers; takes the focus on a click.
  explicit TViewThumbnail(QWidget* Parent = nullptr);

  // Reads FileName: false, nothing changed, when it does not exist. With
  // AutoSize the preview becomes a quarter of the view's size (scale 4),
  // otherwise it keeps its size and scales the view into it.
  bool LoadFromFile(const std::string& FileName);

  int Count() const { return static_cast<int>(FItems.size()); }
  const std::string& ViewName() const { return FViewName; }
  const std::string& Path() const { return FPath; }
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value) { FAutoSize = Value; }

  // The view's size as read, and view pixels per preview pixel.
  int ViewWidth() const { return FViewWidth; }
  int ViewHeight() const { return FViewHeight; }
  double ScaleX() const { return FScaleX; }
  double ScaleY() const { return FScaleY; }
  const std::vector<TThumbnailItem>& Items() const { return FItems; }
  // Where container Index is drawn: its bounds divided by the scales, rounded.
  QRect ItemRect(int Index) const;

  // Opens on a right click (not owned); null: none.
  void SetPopupMenu(QMenu* Menu) { FPopupMenu = Menu; }
  std::function<void(TViewThumbnail& Sender)> OnDblClick;
  std::function<void(TViewThumbnail& Sender)> OnClick;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;

 private:
  std::string FViewName = "View";
  std::string FPath;
  bool FAutoSize = true;
  int FViewWidth = kDefaultViewWidth, FViewHeight = kDefaultViewHeight;
  double FScaleX = 1.0, FScaleY = 1.0;
  std::vector<TThumbnailItem> FItems;
  QMenu* FPopupMenu = nullptr;
};
