/*
 * Checks the widget helpers through the state they leave on real Qt widgets: view attributes, the
 * font taken from the item views, and the visibility and opacity after an animation. Fades are
 * awaited by polling, while effects other than a fade must be complete when the call returns.
 */
#include "WidgetUtils.h"

#include "TestSupport.h"

#include <QApplication>
#include <QListView>
#include <QTreeView>

#include <gtest/gtest.h>

TEST(WidgetUtils, ExplorerThemeHighlightsWholeRows) {
  QTreeView tree;
  QListView list;
  SetExplorerTheme(&tree);
  SetExplorerTheme(&list);
  // A null widget must be accepted without a crash.
  SetExplorerTheme(nullptr);
  EXPECT_TRUE(tree.testAttribute(Qt::WA_Hover));
  EXPECT_TRUE(tree.isAnimated());
  EXPECT_TRUE(tree.allColumnsShowFocus());
  EXPECT_EQ(list.selectionBehavior(), QAbstractItemView::SelectRows);
}

TEST(WidgetUtils, SystemFontIsTheItemViewFontWhenTheDesktopNamesOne) {
  // A family and size no desktop would give, so a font left unassigned shows up in the comparison.
  QFont font("NoSuchFamily", 31);
  AssignSystemFont(font);
  EXPECT_EQ(font, QApplication::font());  // the offscreen desktop names none

  const QFont itemFont("DejaVu Sans", 13);
  QApplication::setFont(itemFont, "QAbstractItemView");
  AssignSystemFont(font);
  // Application fonts are shared by the whole process, so the 13 point font must not stay for
  // later tests.
  QApplication::setFont(QApplication::font(), "QAbstractItemView");
  EXPECT_EQ(font.pointSize(), 13);
}

TEST(WidgetUtils, AnimateWindowEndsShownOrHidden) {
  QWidget window;
  AnimateWindowIfAvailable(&window, 40, AW_BLEND | AW_ACTIVATE);
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(kxtest::WaitFor([&] { return window.windowOpacity() == 1.0; }));

  AnimateWindowIfAvailable(&window, 40, AW_BLEND | AW_HIDE);
  EXPECT_TRUE(kxtest::WaitFor([&] { return !window.isVisible(); }));
  // The fade-out must restore full opacity once hidden, or the next plain show would give an
  // invisible window.
  EXPECT_EQ(window.windowOpacity(), 1.0);

  AnimateWindowIfAvailable(&window, 200, AW_SLIDE | AW_HOR_POSITIVE);  // not offered: at once
  EXPECT_TRUE(window.isVisible());
  // Without AW_BLEND there is no fade, so the 200 ms do not delay the hiding.
  AnimateWindowIfAvailable(&window, 200, AW_HIDE);
  EXPECT_FALSE(window.isVisible());
}
