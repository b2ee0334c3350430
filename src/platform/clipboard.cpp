#include "platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

namespace platform::clipboard {
namespace {

constexpr const char *kPng = "image/png";
constexpr const char *kImage = "application/x-qt-image";

// Main-thread state of the clipboard layer.
uint64_t changes = 0;
bool writing = false;                // our own write is in progress; its signals are not counted twice
QClipboard *watched = nullptr;

// Holds PNG bytes and decodes them only when a reader wants the pixels in another form.
class PngMimeData final : public QMimeData {
public:
  explicit PngMimeData(QByteArray png) : png_(std::move(png)) {}

  QStringList formats() const override { return {QString::fromLatin1(kPng), QString::fromLatin1(kImage)}; }
  bool hasFormat(const QString &type) const override { return formats().contains(type); }

protected:
  QVariant retrieveData(const QString &type, QMetaType) const override {
    if (type == QLatin1String(kPng)) return png_;
    if (type == QLatin1String(kImage)) return QImage::fromData(png_, "PNG");
    return {};
  }

private:
  QByteArray png_;
};

QClipboard *board() {
  if (!qGuiApp) return nullptr;
  QClipboard *clipboard = QGuiApplication::clipboard();
  if (clipboard && clipboard != watched) {
    watched = clipboard;
    QObject::connect(clipboard, &QClipboard::dataChanged, clipboard, [] {
      if (!writing) ++changes;
    });
  }
  return clipboard;
}

// Clears the clipboard and offers `data`; counts as one change whatever Qt signals meanwhile.
bool offer(QMimeData *data, const QString &expected_format) {
  QClipboard *clipboard = board();
  if (!clipboard) {
    delete data;
    return false;
  }
  writing = true;
  clipboard->clear();
  clipboard->setMimeData(data); // the clipboard owns it now
  const QMimeData *held = clipboard->mimeData();
  const bool taken = held && held->hasFormat(expected_format);
  if (!taken) clipboard->clear();
  writing = false;
  ++changes;
  return taken;
}

} // namespace

uint64_t change_count() {
  board();
  return changes;
}

bool write_png(const std::vector<uint8_t> &png) {
  QByteArray bytes(reinterpret_cast<const char *>(png.data()), qsizetype(png.size()));
  return offer(new PngMimeData(std::move(bytes)), QString::fromLatin1(kPng));
}

bool write_text(const std::string &text) {
  auto *data = new QMimeData;
  data->setText(QString::fromUtf8(text.data(), qsizetype(text.size())));
  return offer(data, QStringLiteral("text/plain"));
}

} // namespace platform::clipboard
