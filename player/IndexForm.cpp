/*
 * Runs an index rebuild on the UI thread inside a small fixed window and keeps that window alive
 * by handling events from the rebuild's progress callback. The cancel button and Escape set
 * FCancelled, which the callback turns into its return value, so the rebuild learns of it at its
 * next progress step. FRunning marks the time in which closing is refused and Escape means cancel.
 */
#include "IndexForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "ArchiveFormat.h"
#include "Texts.h"
#include "WidgetUtils.h"

namespace {
// The window is redrawn at most this often while the rebuild runs.
constexpr int kRefreshMs = 40;
}

// The customised window flags leave a title without a close button, so the cancel button and
// Escape are the visible ways out.
TfrmIndex::TfrmIndex(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("frmIndex"));
  setWindowTitle(QString::fromUtf8(kIndexCaption));
  QFont font = this->font();
  AssignSystemFont(font);
  setFont(font);

  lblIndex1 = new QLabel(QString::fromUtf8(kIndexWait), this);
  QFont bold = lblIndex1->font();
  bold.setBold(true);
  lblIndex1->setFont(bold);
  lblIndex2 = new QLabel(QString::fromUtf8(kIndexWorking), this);
  lblIndex3 = new QLabel(QString::fromUtf8(kIndexDone), this);
  prgrsIndex = new QProgressBar(this);
  prgrsIndex->setRange(0, 1000);
  prgrsIndex->setValue(0);
  prgrsIndex->setTextVisible(false);
  btnCancel = new QPushButton(QString::fromUtf8(kCancel), this);
  connect(btnCancel, &QPushButton::clicked, this, [this] { Cancel(); });

  auto* layout = new QVBoxLayout(this);
  for (QLabel* label : {lblIndex1, lblIndex2, lblIndex3}) {
    label->setAlignment(Qt::AlignHCenter);
    layout->addWidget(label);
  }
  lblIndex1->setObjectName(QStringLiteral("lblIndex1"));
  lblIndex2->setObjectName(QStringLiteral("lblIndex2"));
  lblIndex3->setObjectName(QStringLiteral("lblIndex3"));
  prgrsIndex->setObjectName(QStringLiteral("prgrsIndex"));
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  layout->addWidget(prgrsIndex);
  layout->addWidget(btnCancel, 0, Qt::AlignHCenter);
  setFixedSize(371, 150);
  if (const QScreen* screen = QApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

TIndexRebuildResult TfrmIndex::Rebuild(const std::string& DataFileName) {
  // Cleared here so that the window can be used again; a Cancel made before this call has no
  // effect.
  FCancelled = false;
  FRunning = true;
  QElapsedTimer refresh;
  refresh.start();
  TIndexRebuildOptions options;
  options.Clock = Clock;
  options.OnProgress = [&](const TIndexRebuildProgress& Progress) {
    // Redrawing after every marker would cost more than the search itself.
    if (refresh.elapsed() >= kRefreshMs || OnProgressShown) {
      refresh.restart();
      lblIndex3->setText(QString::fromUtf8(kIndexProgress).arg(Progress.Records));
      // An empty file would divide by zero. The bar counts thousandths, multiplied before
      // dividing: 2,500,000 of 10,000,000 bytes gives 250.
      if (Progress.DataSize > 0)
        prgrsIndex->setValue(static_cast<int>(Progress.BytesScanned * 1000 / Progress.DataSize));
      // A click on cancel is delivered in here, so FCancelled must be read after this call.
      QApplication::processEvents();
      if (OnProgressShown) OnProgressShown(Progress);
    }
    return !FCancelled;
  };
  const TIndexRebuildResult result =
      RebuildSceneIndex(DataFileName, SceneIndexFileName(DataFileName), options);
  // The last steps may have fallen within the refresh interval and gone unshown, so the final
  // count comes from the result.
  lblIndex3->setText(QString::fromUtf8(kIndexProgress).arg(result.Records));
  prgrsIndex->setValue(1000);
  FRunning = false;
  return result;
}

void TfrmIndex::closeEvent(QCloseEvent* Event) {
  // The window stays until its rebuild is over; cancelling is the way out.
  if (FRunning) Event->ignore();
  else QDialog::closeEvent(Event);
}

void TfrmIndex::keyPressEvent(QKeyEvent* Event) {
  // Escape would close the dialog under the running rebuild: it cancels instead.
  if (Event->key() == Qt::Key_Escape && FRunning) {
    Cancel();
    return;
  }
  QDialog::keyPressEvent(Event);
}
