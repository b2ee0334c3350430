#pragma once
// The problem report: a modal dialog for a summary and details; Compose prepares a mail draft to the
// support address, with the diagnostics file attached unless unticked. Without a mail program the
// report is copied and the file shown in the file manager.

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace report {

class ProblemReportDialog : public QDialog {
  Q_OBJECT
public:
  explicit ProblemReportDialog(QWidget *parent = nullptr);

  QLineEdit *summary_field() const { return summary_; }
  QPlainTextEdit *details_view() const { return details_; }
  QCheckBox *attach_box() const { return attach_; }
  QPushButton *compose_button() const { return compose_; }

private:
  // Compose is enabled exactly when the trimmed summary is not empty.
  void changed();

  QLineEdit *summary_;
  QPlainTextEdit *details_;
  QCheckBox *attach_;
  QPushButton *compose_;
};

// What the mail program is asked: address, subject, body, optional attachment path, and what to do
// if it turns the draft down (called on the main thread, possibly after `send` has returned).
using Mailer = std::function<void(const std::string &, const std::string &, const std::string &,
                                  const std::optional<std::string> &, std::function<void()>)>;

// Main thread: shows the dialog and carries out the report. Does nothing off the main thread.
void present();

// Carries out a composed report (the steps after the dialog). Returns the diagnostics file's path
// when one was written.
std::optional<std::string> send(const std::string &summary, const std::string &details, bool attach_diagnostics,
                                const Mailer &mailer);

// The support address of this build.
std::string support_address();

} // namespace report
