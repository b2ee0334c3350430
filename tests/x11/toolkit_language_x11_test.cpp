// The toolkit's own dialogs follow the program's language: Korean buttons and labels in the colour
// chooser, the folder chooser and message boxes when the program speaks Korean, English again when
// it is switched back. Real dialogs on the test session, their screenshots kept.
#include "app/delegate.h"
#include "platform/defaults.h"
#include "support/test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace std::chrono_literals;
using testing_support::pump_until;

namespace {

// Every text the dialog's buttons show, joined.
QString button_texts(QWidget *dialog) {
  QStringList texts;
  for (const QAbstractButton *button : dialog->findChildren<QAbstractButton *>())
    if (button->isVisible()) texts << button->text();
  return texts.join(" | ");
}

bool has_hangul(const QString &text) {
  for (const QChar c : text)
    if (c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3) return true;
  return false;
}

// Keeps what the X server shows of a dialog once it painted, with the window manager's frame when
// the toolkit knows it by then (an artefact without the frame is still the dialog).
void keep_screenshot(QWidget *dialog, const std::string &name) {
  QImage shot;
  QColor centre_colour;
  const auto painted = [&] {
    if (!dialog->windowHandle() || !dialog->windowHandle()->isExposed()) return false;
    const QRect frame = dialog->frameGeometry();
    shot = QGuiApplication::primaryScreen()
               ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
               .toImage();
    centre_colour = shot.pixelColor(dialog->geometry().center() - frame.topLeft());
    return centre_colour.isValid() && centre_colour != Qt::black;
  };
  EXPECT_TRUE(pump_until(painted, 10s)) << "frame " << dialog->frameGeometry().x() << "," << dialog->frameGeometry().y()
                                        << " " << dialog->frameGeometry().width() << "x" << dialog->frameGeometry().height()
                                        << ", centre " << centre_colour.name().toStdString();
  EXPECT_TRUE(shot.save(QString::fromStdString(testing_support::artefact_path(name).string())));
}

struct DialogCase {
  const char *name;
  std::function<std::unique_ptr<QWidget>()> make;
  const char *english; // a text one of its buttons shows in English
};

const DialogCase kDialogs[] = {
    {"colour", [] { return std::make_unique<QColorDialog>(Qt::red); }, "Cancel"},
    {"folder",
     [] {
       auto dialog = std::make_unique<QFileDialog>(nullptr, QString(), QDir::tempPath());
       dialog->setFileMode(QFileDialog::Directory);
       dialog->setOption(QFileDialog::DontUseNativeDialog);
       return std::unique_ptr<QWidget>(std::move(dialog));
     },
     "Cancel"},
    {"message",
     [] {
       auto box = std::make_unique<QMessageBox>(QMessageBox::Question, "Tovrane Capture", "?",
                                                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
       return std::unique_ptr<QWidget>(std::move(box));
     },
     "Cancel"},
};

class ToolkitLanguage : public ::testing::Test {
protected:
  void TearDown() override {
    platform::Defaults::standard().set_string_array("AppleLanguages", {"en"});
    delegate.install_menu();
  }
  // The program's language changes as the settings window changes it: the stored list, then the
  // menu built anew.
  void speak(const char *language) {
    platform::Defaults::standard().set_string_array("AppleLanguages", {language});
    delegate.install_menu();
  }
  app::AppDelegate delegate{{}};
};

} // namespace

TEST_F(ToolkitLanguage, DialogsSpeakTheProgramsLanguageAndFollowASwitch) {
  for (const DialogCase &c : kDialogs) {
    SCOPED_TRACE(c.name);
    speak("ko");
    {
      std::unique_ptr<QWidget> dialog = c.make();
      dialog->show();
      ASSERT_TRUE(pump_until([&] { return dialog->isVisible() && has_hangul(button_texts(dialog.get())); }, 10s))
          << button_texts(dialog.get()).toStdString();
      EXPECT_FALSE(button_texts(dialog.get()).contains(c.english)) << button_texts(dialog.get()).toStdString();
      if (std::string(c.name) != "message") keep_screenshot(dialog.get(), std::string("korean-") + c.name + "-dialog.png");
    }
    speak("en");
    std::unique_ptr<QWidget> dialog = c.make();
    dialog->show();
    ASSERT_TRUE(pump_until([&] { return button_texts(dialog.get()).contains(c.english); }, 10s))
        << button_texts(dialog.get()).toStdString();
    EXPECT_FALSE(has_hangul(button_texts(dialog.get())));
  }
}
