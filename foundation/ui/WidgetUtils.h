#pragma once
// Small touches of the desktop's look for our widgets. UI thread only.
class QAbstractItemView;
class QFont;
class QWidget;

// Gives a tree or list view the feel of the desktop's file manager: whole rows
// highlighted under the mouse and when selected, animated expansion in trees.
void SetExplorerTheme(QAbstractItemView* View);

// Sets Font to the desktop's font for item labels; when the desktop names
// none, to the general user-interface font.
void AssignSystemFont(QFont& Font);

// Flags of AnimateWindowIfAvailable, with the values of the classic
// window-animation call so stored or ported flag words keep their meaning.
enum TAnimateWindowFlags : unsigned {
  AW_HOR_POSITIVE = 0x00001,
  AW_HOR_NEGATIVE = 0x00002,
  AW_VER_POSITIVE = 0x00004,
  AW_VER_NEGATIVE = 0x00008,
  AW_CENTER = 0x00010,
  AW_HIDE = 0x10000,
  AW_ACTIVATE = 0x20000,
  AW_SLIDE = 0x40000,
  AW_BLEND = 0x80000,
};

// Shows Window (hides it with AW_HIDE), fading it over Duration milliseconds
// when AW_BLEND is given, Window is a top-level window and the platform
// honours window opacity (X11); otherwise, and for the other effects, which
// are not offered here, the window is shown or hidden at once. Returns
// at once; a later call takes over from a running fade. AW_ACTIVATE also
// activates a shown window.
void AnimateWindowIfAvailable(QWidget* Window, int Duration, unsigned Flags);
