#pragma once
// A real temporary workspace for the window tests of kestrix, and the helpers
// that answer the modal message boxes the windows open.
#include "Encoding.h"
#include "MessageBoxes.h"
#include "TestSupport.h"
#include "Workspace.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kxtest {

class TWorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    Root = FromFsPath(FDir.path().toStdString()) + "/";
    ASSERT_TRUE(SetWorkspaceFolder(Root));
  }
  void TearDown() override { SetWorkspaceFolder(""); }

  // Writes a file (and its folders) under the workspace; Relative in UTF-8.
  void Make(const std::string& Relative, const std::string& Bytes = "[Connection]\r\nHost=127.0.0.1\r\n") {
    const QString path = FDir.filePath(QString::fromStdString(Relative));
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(WriteFileBytes(path.toStdString(), Bytes)) << Relative;
  }
  void MakeDir(const std::string& Relative) { ASSERT_TRUE(QDir().mkpath(FDir.filePath(QString::fromStdString(Relative)))); }
  bool Exists(const std::string& Relative) const {
    return QFileInfo::exists(FDir.filePath(QString::fromStdString(Relative)));
  }
  // A path under the workspace as the windows use it (Windows-1251).
  std::string Ansi(const std::string& RelativeUtf8) const {
    return Root + QStringToAnsi(QString::fromStdString(RelativeUtf8));
  }
  QString FsPath(const std::string& Relative) const { return FDir.filePath(QString::fromStdString(Relative)); }

  QTemporaryDir FDir;
  std::string Root;  // Windows-1251, ends with "/"
};

// The captions of a menu, sub-menus as "caption/" followed by their items.
inline QStringList Captions(QMenu* Menu) {
  QStringList captions;
  for (QAction* a : Menu->actions()) {
    if (a->menu()) {
      captions << a->text() + "/";
      for (const QString& c : Captions(a->menu())) captions << "  " + c;
    } else {
      captions << a->text();
    }
  }
  return captions;
}

// The first item of Menu or its sub-menus with Caption; null when there is none.
inline QAction* FindItem(QMenu* Menu, const QString& Caption) {
  for (QAction* a : Menu->actions()) {
    if (a->menu()) {
      if (QAction* found = FindItem(a->menu(), Caption)) return found;
    } else if (a->text() == Caption) {
      return a;
    }
  }
  return nullptr;
}

}  // namespace kxtest
