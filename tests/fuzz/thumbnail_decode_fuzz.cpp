// Fuzz target for decoding a file into a thumbnail: any bytes give either a thumbnail that fits
// its box, in valid premultiplied ARGB, or a refusal that says why; never a crash, a hang or a
// sanitizer report. And the memory the decode takes while it runs (its allocations less its
// frees, counted by the sanitizer's allocation hooks) never exceeds the budget derived from the
// thumbnail's size, whatever the file claims.
#include "raster/thumbnail_decoder.h"
#include "support/fuzz_invariant.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>

#include <sanitizer/allocator_interface.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

using testing_support::require;

namespace {

const QSize kBox(128, 128);

// What the codecs keep besides the pictures and buffers the budget accounts for: their tables,
// pools and the toolkit's handler objects.
constexpr int64_t kCodecState = 4 << 20;

std::atomic<bool> counting{false};
std::atomic<int64_t> held{0}, most{0};

void on_allocation(const volatile void *, size_t size) {
  if (!counting.load(std::memory_order_relaxed)) return;
  const int64_t now = held.fetch_add(int64_t(size)) + int64_t(size);
  int64_t seen = most.load();
  while (now > seen && !most.compare_exchange_weak(seen, now)) {
  }
}

void on_free(const volatile void *pointer) {
  if (!counting.load(std::memory_order_relaxed) || !pointer) return;
  held.fetch_sub(int64_t(__sanitizer_get_allocated_size(const_cast<const void *>(pointer))));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QGuiApplication application(*argc, *argv); // image plugins
  // As the program sets it at start-up: the toolkit's own bound is not what keeps decodes small.
  QImageReader::setAllocationLimit(512);
  __sanitizer_install_malloc_and_free_hooks(on_allocation, on_free);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  held = 0;
  most = 0;
  counting = true;
  auto decoded = raster::thumbnail_decoder::decode(buffer, kBox);
  counting = false;
  require(most.load() <= int64_t(raster::thumbnail_decoder::budget(kBox)) + kCodecState,
          "a decode stays within the budget of its thumbnail's size");
  if (!decoded) {
    require(!decoded.error().empty(), "a refusal says why");
    return 0;
  }
  const QImage &image = *decoded;
  require(!image.isNull() && image.width() <= kBox.width() && image.height() <= kBox.height(), "a thumbnail fits its box");
  require(image.format() == QImage::Format_ARGB32_Premultiplied, "a thumbnail is premultiplied ARGB");
  for (int y = 0; y < image.height(); ++y) {
    const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x)
      require(qRed(line[x]) <= qAlpha(line[x]) && qGreen(line[x]) <= qAlpha(line[x]) && qBlue(line[x]) <= qAlpha(line[x]),
              "no channel exceeds its alpha");
  }
  return 0;
}
