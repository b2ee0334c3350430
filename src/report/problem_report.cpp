/*
 * Shows a modal form and turns what was typed into a mail draft. After the dialog is accepted, the
 * trimmed fields go to send, which writes the diagnostics file if asked and then gives the mailer
 * the draft together with a fallback. The mailer is a parameter, so the steps after the dialog
 * also run without the dialog or a real mail program.
 */
#include "report/problem_report.h"

#include "base/threads.h"
#include "platform/clipboard.h"
#include "platform/desktop.h"
#include "prefs/prefs.h"
#include "report/diagnostics.h"
#include "toast/toast.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <unistd.h>

namespace report {
namespace {
QString tr2(const char *english, const char *korean) { return QString::fromStdString(prefs::text(english, korean)); }
} // namespace

std::string support_address() { return TOVRANE_SUPPORT_ADDRESS; }

ProblemReportDialog::ProblemReportDialog(QWidget *parent) : QDialog(parent) {
  setWindowTitle(tr2("Report a Problem", "문제 신고"));
  setModal(true);
  // Widgets created below without a parent pass to the dialog through its layouts and are deleted
  // with it.
  auto *layout = new QVBoxLayout(this);

  auto *title = new QLabel(tr2("Report a Problem", "문제 신고"));
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  layout->addWidget(title);
  layout->addWidget(new QLabel(tr2("Prepare an email draft for the support team.", "지원팀에 보낼 메일 초안을 작성합니다.")));

  auto *accessory = new QWidget;
  accessory->setFixedWidth(370);
  auto *fields = new QVBoxLayout(accessory);
  fields->setContentsMargins(0, 0, 0, 0);
  fields->addWidget(new QLabel(tr2("Summary", "요약")));
  summary_ = new QLineEdit;
  summary_->setAccessibleName(tr2("Summary", "요약"));
  fields->addWidget(summary_);
  fields->addWidget(new QLabel(tr2("Details", "상세 설명")));
  details_ = new QPlainTextEdit;
  details_->setFixedHeight(87);
  details_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  details_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  details_->setAccessibleName(tr2("Details", "상세 설명"));
  fields->addWidget(details_);
  attach_ = new QCheckBox(tr2("Attach technical diagnostics", "기술 진단 정보 첨부"));
  attach_->setChecked(true);
  fields->addWidget(attach_);
  layout->addWidget(accessory);

  auto *buttons = new QDialogButtonBox;
  compose_ = buttons->addButton(tr2("Compose Email", "메일 작성"), QDialogButtonBox::AcceptRole);
  buttons->addButton(tr2("Cancel", "취소"), QDialogButtonBox::RejectRole);
  // Starts disabled because the summary starts empty and `changed` first runs when the text is
  // edited.
  compose_->setEnabled(false);
  compose_->setDefault(true);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(summary_, &QLineEdit::textChanged, this, &ProblemReportDialog::changed);
  summary_->setFocus();
}

// A summary of nothing but spaces counts as empty.
void ProblemReportDialog::changed() { compose_->setEnabled(!summary_->text().trimmed().isEmpty()); }

std::optional<std::string> send(const std::string &summary, const std::string &details, bool attach_diagnostics,
                                const Mailer &mailer) {
  // With empty details the body simply ends in the two line breaks.
  const std::string body = summary + "\n\n" + details;
  std::optional<std::string> file;
  if (attach_diagnostics) {
    auto written = write_diagnostics();
    // Without the requested file no draft is made at all; the user sees the error. The empty
    // return value looks the same as for a report sent without diagnostics.
    if (!written) {
      toast::show(written.error());
      return std::nullopt;
    }
    file = *written;
  }
  // No mail program took the draft: the report goes to the clipboard and the file is shown.
  const auto copy_instead = [body, file] {
    // If copying fails, the file is not shown either, and the message saying that the report was
    // copied must not appear.
    if (!platform::clipboard::write_text(body)) {
      toast::show(prefs::text("Could not copy to the clipboard.", "클립보드에 복사할 수 없습니다."));
      return;
    }
    if (file) platform::desktop::reveal(*file);
    toast::show(prefs::text("Couldn't open a mail app. Report copied.", "메일 앱을 열 수 없어 신고 내용을 복사했습니다."));
  };
  // The subject repeats the summary that also opens the body, so the text on the clipboard is
  // complete without a subject.
  mailer(support_address(), "Tovrane Capture — " + summary, body, file, copy_instead);
  // Returned whether or not a mail program took the draft, since that may not be known yet.
  return file;
}

void present() {
  // Qt widgets may be used on the main thread only.
  if (!base::is_main_thread()) return;
  ProblemReportDialog dialog;
  QApplication::setActiveWindow(&dialog);
  dialog.activateWindow();
  // exec runs its own event loop until the dialog closes. The dialog lives on the stack, so its
  // fields can still be read afterwards; Cancel or closing the window ends here.
  if (dialog.exec() != QDialog::Accepted) return;
  const std::string summary = dialog.summary_field()->text().trimmed().toStdString();
  // Backs up the disabled button: no report goes out without a summary.
  if (summary.empty()) return;
  const std::string details = dialog.details_view()->toPlainText().trimmed().toStdString();
  send(summary, details, dialog.attach_box()->isChecked(), platform::desktop::compose_email);
}

} // namespace report
