// A modal alert opened while an image is pinned over everything comes up above the pinned image.
#include "platform/modal_level.h"
#include "support/test_support.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testing_support::pump_for;
using testing_support::pump_until;

TEST(ModalLevel, AnAlertComesUpAboveAWindowThatStaysOnTop) {
  platform::keep_modal_windows_above();
  // Over the middle of the screen, where alerts open, as a large pinned image is.
  QWidget pinned(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  pinned.setAutoFillBackground(true);
  QPalette palette = pinned.palette();
  palette.setColor(QPalette::Window, QColor(255, 0, 255));
  pinned.setPalette(palette);
  pinned.setGeometry(QRect(QPoint(0, 0), QSize(900, 600)).translated(QGuiApplication::primaryScreen()->geometry().center() - QPoint(450, 300)));
  pinned.show();
  ASSERT_TRUE(pump_until([&] { return pinned.windowHandle() && pinned.windowHandle()->isExposed(); }, 5s));
  pump_for(200ms);

  QMessageBox alert;
  alert.setText("An alert that must be answered");
  alert.addButton(QMessageBox::Ok);
  QColor seen;
  bool exposed = false;
  QTimer::singleShot(0, &alert, [&] {
    exposed = pump_until([&] { return alert.windowHandle() && alert.windowHandle()->isExposed(); }, 5s);
    pump_for(300ms); // the window manager has placed it
    const QPoint middle = alert.mapToGlobal(alert.rect().center());
    seen = QGuiApplication::primaryScreen()->grabWindow(0, middle.x(), middle.y(), 1, 1).toImage().pixelColor(0, 0);
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(testing_support::artefact_path("alert-over-pinned.png").string()));
    alert.done(0);
  });
  alert.exec();
  ASSERT_TRUE(exposed);
  EXPECT_NE(seen, QColor(255, 0, 255)) << "the alert is behind the window that stays on top";
}
