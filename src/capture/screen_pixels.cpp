#include "capture/screen_pixels.h"

#include "base/memory.h"
#include "capture/screen_geometry.h"

#include <QImage>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/mman.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace capture::screen {

namespace {

// Four pixels at a time with plain vector arithmetic, which every x86-64 and ARM64 target has.
using U32x4 = uint32_t __attribute__((vector_size(16)));

// 0xXXRRGGBB (little-endian BGRX) to 0xAABBGGRR (little-endian RGBA) with the alpha given.
template <typename T>
inline T swizzle(T v, T alpha) {
  return alpha | ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}

inline void opaque_pixel(const uint8_t *src, uint8_t *dst) {
  uint32_t v;
  std::memcpy(&v, src, 4);
  v = swizzle<uint32_t>(v, 0xFF000000u);
  std::memcpy(dst, &v, 4);
}

[[maybe_unused]] void opaque_run_portable(const uint8_t *src, uint8_t *dst, size_t count) {
  const U32x4 alpha = {0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u};
  size_t x = 0;
  for (; x + 4 <= count; x += 4) {
    U32x4 v;
    std::memcpy(&v, src + x * 4, sizeof v);
    v = swizzle(v, alpha);
    std::memcpy(dst + x * 4, &v, sizeof v);
  }
  for (; x < count; ++x) opaque_pixel(src + x * 4, dst + x * 4);
}

#if defined(__x86_64__)
// The frame is written once and read much later (the selector's first paint, the encoder), so its
// stores go around the caches: the pass then costs less than the server's own copy of the pixels,
// which it must not double. Byte shuffles do the swizzle 32 bytes at a time.
__attribute__((target("avx2"))) void opaque_run_avx2(const uint8_t *src, uint8_t *dst, size_t count) {
  size_t x = 0;
  for (; x < count && (reinterpret_cast<uintptr_t>(dst + x * 4) & 31) != 0; ++x) opaque_pixel(src + x * 4, dst + x * 4);
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5, 4, 7,
                                         10, 9, 8, 11, 14, 13, 12, 15);
  const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
  for (; x + 8 <= count; x += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + x * 4));
    _mm256_stream_si256(reinterpret_cast<__m256i *>(dst + x * 4), _mm256_or_si256(_mm256_shuffle_epi8(v, order), alpha));
  }
  _mm_sfence();
  for (; x < count; ++x) opaque_pixel(src + x * 4, dst + x * 4);
}

void opaque_run_sse2(const uint8_t *src, uint8_t *dst, size_t count) {
  size_t x = 0;
  for (; x < count && (reinterpret_cast<uintptr_t>(dst + x * 4) & 15) != 0; ++x) opaque_pixel(src + x * 4, dst + x * 4);
  const U32x4 alpha = {0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u};
  for (; x + 4 <= count; x += 4) {
    U32x4 v;
    std::memcpy(&v, src + x * 4, sizeof v);
    _mm_stream_si128(reinterpret_cast<__m128i *>(dst + x * 4), __m128i(swizzle(v, alpha)));
  }
  _mm_sfence();
  for (; x < count; ++x) opaque_pixel(src + x * 4, dst + x * 4);
}

using OpaqueRun = void (*)(const uint8_t *, uint8_t *, size_t);
OpaqueRun best_opaque_run() {
  __builtin_cpu_init(); // this runs among the static initialisers, maybe before the library's own
  return __builtin_cpu_supports("avx2") ? opaque_run_avx2 : opaque_run_sse2;
}
const OpaqueRun opaque_run = best_opaque_run();
#else
constexpr auto opaque_run = opaque_run_portable;
#endif

void opaque_row(const uint8_t *src, uint8_t *dst, uint32_t width) { opaque_run(src, dst, width); }

void alpha_row(const uint8_t *src, uint8_t *dst, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x, src += 4, dst += 4) {
    const uint8_t a = src[3];
    dst[0] = src[2], dst[1] = src[1], dst[2] = src[0], dst[3] = a;
    if (a != 0 && a != 255) {
      dst[0] = unpremultiplied(dst[0], a);
      dst[1] = unpremultiplied(dst[1], a);
      dst[2] = unpremultiplied(dst[2], a);
    }
  }
}

inline uint8_t eight_bits(uint32_t ten_bits) { return uint8_t((ten_bits * 255 + 511) / 1023); }

void rgb10_row(const uint8_t *src, uint8_t *dst, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x, src += 4, dst += 4) {
    const uint32_t v = uint32_t(src[0]) | uint32_t(src[1]) << 8 | uint32_t(src[2]) << 16 | uint32_t(src[3]) << 24;
    dst[0] = eight_bits((v >> 20) & 0x3FF), dst[1] = eight_bits((v >> 10) & 0x3FF), dst[2] = eight_bits(v & 0x3FF);
    dst[3] = 255;
  }
}

#ifdef MADV_POPULATE_WRITE
constexpr int POPULATE_WRITE = MADV_POPULATE_WRITE;
#else
constexpr int POPULATE_WRITE = 23; // Linux 5.14
#endif

// Buffers worth keeping: below this size the allocator serves them from its heap anyway.
constexpr size_t MIN_SPARE = size_t(1) << 20;

// Frozen frames' pixels given back, for the next freeze to fill. A series of captures reuses
// them; a few seconds after the last they go back to the system, like the grab's shared memory.
base::Shelf<std::vector<uint8_t>> &spares() {
  static auto *const shelf = new base::Shelf<std::vector<uint8_t>>(std::chrono::seconds(5), 4);
  return *shelf;
}

// A zeroed frame-sized buffer. Such buffers usually come fresh from the kernel, and faulting them
// in page by page costs more than converting the frame (2 ms for 1080p): ask for huge pages and
// for the whole range to be populated in one call. Both are advice; older kernels ignore them.
std::vector<uint8_t> fresh_buffer(size_t size) {
  std::vector<uint8_t> bytes;
  bytes.reserve(size);
  constexpr uintptr_t PAGE = 4096;
  constexpr uintptr_t HUGE_PAGE = uintptr_t(2) << 20;
  const auto start = reinterpret_cast<uintptr_t>(bytes.data());
  const uintptr_t huge_first = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const uintptr_t huge_last = (start + size) & ~(HUGE_PAGE - 1);
  if (huge_last > huge_first) madvise(reinterpret_cast<void *>(huge_first), huge_last - huge_first, MADV_HUGEPAGE);
  const uintptr_t first = start & ~(PAGE - 1);
  const uintptr_t last = (start + size + PAGE - 1) & ~(PAGE - 1);
  if (size >= HUGE_PAGE) madvise(reinterpret_cast<void *>(first), last - first, POPULATE_WRITE);
  bytes.resize(size);
  return bytes;
}

using RowConversion = void (*)(const uint8_t *src, uint8_t *dst, uint32_t width);

RowConversion row_conversion(ServerLayout layout) {
  switch (layout) {
  case ServerLayout::PremultipliedAlpha:
    return alpha_row;
  case ServerLayout::TenBit:
    return rgb10_row;
  case ServerLayout::Opaque:
    break;
  }
  return opaque_row;
}

// The bands of one conversion. The caller fills `bands` in order and publishes each through
// `added`; whoever claims a published band (the caller or a helper) converts it.
struct Job {
  struct Band {
    const uint8_t *src = nullptr;
    size_t stride = 0;
    uint32_t width = 0;
    uint32_t rows = 0;
    ServerLayout layout = ServerLayout::Opaque;
    uint8_t *dst = nullptr; // rows back to back, width * 4 bytes each
    std::shared_ptr<const void> keep;
  };

  explicit Job(size_t count) : bands(count) {}

  // A published band no one has claimed yet, now this thread's.
  std::optional<size_t> claim() {
    size_t next = claimed.load();
    while (next < added.load(std::memory_order_acquire))
      if (claimed.compare_exchange_weak(next, next + 1)) return next;
    return std::nullopt;
  }

  void convert(size_t index, bool really = true) {
    Band &b = bands[index];
    if (really) {
      if (b.layout == ServerLayout::Opaque && b.stride == size_t(b.width) * 4) {
        opaque_run(b.src, b.dst, size_t(b.width) * b.rows); // rows back to back: one run
      } else {
        const RowConversion row = row_conversion(b.layout);
        for (uint32_t y = 0; y < b.rows; ++y) row(b.src + y * b.stride, b.dst + size_t(y) * b.width * 4, b.width);
      }
    }
    b.keep.reset();
    converted.fetch_add(1, std::memory_order_release);
    converted.notify_all();
  }

  // A helper's part: converts published bands until none is left to claim and no more will come.
  void help() {
    for (;;) {
      const uint32_t seen = events.load(std::memory_order_acquire); // before looking, so nothing is missed
      if (const auto index = claim()) {
        convert(*index);
        continue;
      }
      if (closing.load() || claimed.load() >= bands.size()) return;
      // Asleep until the next band, not looking for it: a helper that looks on the core the
      // server wants keeps the server from copying that band, and one that yields the core on a
      // busy machine lets every thread waiting for it run first, for milliseconds.
      events.wait(seen);
    }
  }

  // A band published or the caller closing.
  void signal() {
    events.fetch_add(1, std::memory_order_release);
    events.notify_all();
  }

  std::vector<Band> bands;
  std::atomic<size_t> added{0};
  std::atomic<size_t> claimed{0};
  std::atomic<size_t> converted{0};
  std::atomic<bool> closing{false}; // the caller converts what is left itself
  std::atomic<uint32_t> events{0};
};

// A thread that converts bands beside the caller. Started for the first conversion of a series
// and ended after a few idle seconds, so an idle program has no thread of it. Any thread.
class Helper {
public:
  void offer(const std::shared_ptr<Job> &job) {
    std::lock_guard lock(mutex_);
    current_ = job;
    if (!running_) {
      try {
        std::thread([this] { run(); }).detach();
        running_ = true;
      } catch (const std::system_error &) {
        current_.reset(); // no thread to spare: the caller converts alone
        return;
      }
    }
    wake_.notify_one();
  }

  void withdraw(const std::shared_ptr<Job> &job) {
    std::lock_guard lock(mutex_);
    if (current_ == job) current_.reset();
  }

private:
  static constexpr auto IDLE = std::chrono::seconds(5);

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!wake_.wait_for(lock, IDLE, [this] { return current_ != nullptr; })) {
        running_ = false;
        return;
      }
      std::shared_ptr<Job> job = current_;
      lock.unlock();
      job->help();
      lock.lock();
      if (current_ == job) current_.reset();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::shared_ptr<Job> current_;
  bool running_ = false;
};

// Two helpers where the machine has the cores: one alone converts more slowly than the server
// copies, as it reads what the server has just written from another core's cache.
size_t helper_count() {
  static const size_t count = std::thread::hardware_concurrency() > 2 ? 2 : 1;
  return count;
}

Helper &helper(size_t which) {
  static auto *const instances = new Helper[2]; // their threads may outlive every other object
  return instances[which];
}

base::Result<raster::RgbaImage> converted(const uint8_t *pixels, uint32_t width, uint32_t height, size_t stride,
                                          ServerLayout layout, std::vector<uint8_t> into) {
  auto image = frame_image_of(width, height, std::move(into));
  if (!image) return image;
  if (!pixels || stride < size_t(width) * 4) return base::message("Invalid capture pixels.");
  BandConversion conversion(1);
  conversion.add(pixels, stride, width, height, layout, image->pixels.data(), nullptr);
  conversion.finish();
  return image;
}

} // namespace

std::vector<uint8_t> frame_buffer(size_t bytes) {
  if (bytes >= MIN_SPARE) {
    // Not much larger than asked: a spare lent to a small frame would be held as long as it lives.
    auto spare = spares().take([bytes](const std::vector<uint8_t> &kept, size_t) {
      return kept.size() >= bytes && kept.size() - bytes <= bytes / 4;
    });
    if (spare) {
      spare->resize(bytes);
      return std::move(*spare);
    }
  }
  return fresh_buffer(bytes);
}

void recycle_pixels(std::vector<uint8_t> pixels) {
  if (pixels.size() < MIN_SPARE) return;
  const size_t bytes = pixels.size();
  spares().put(std::move(pixels), bytes);
}

base::Result<raster::RgbaImage> frame_image_of(uint32_t width, uint32_t height, std::vector<uint8_t> into) {
  const uint64_t count = uint64_t(width) * height;
  if (count == 0 || count > MAX_FRAME_PIXELS) return base::message("Unsupported capture dimensions.");
  if (into.size() != size_t(count) * 4) into = frame_buffer(size_t(count) * 4);
  return raster::RgbaImage(width, height, std::move(into));
}

struct BandConversion::Shared {
  std::shared_ptr<Job> job;
  bool offered = false;
  bool finished = false;
};

BandConversion::BandConversion(size_t bands) : shared_(std::make_unique<Shared>()) {
  shared_->job = std::make_shared<Job>(bands);
}

void BandConversion::add(const uint8_t *pixels, size_t stride, uint32_t width, uint32_t rows, ServerLayout layout,
                         uint8_t *into, std::shared_ptr<const void> keep) {
  Job &job = *shared_->job;
  const size_t index = job.added.load();
  if (index >= job.bands.size()) return;
  job.bands[index] = {pixels, stride, width, rows, layout, into, std::move(keep)};
  job.added.store(index + 1, std::memory_order_release);
  if (shared_->offered) job.signal();
  else wake_helpers();
}

void BandConversion::wake_helpers() {
  if (shared_->offered || shared_->job->bands.size() < 2) return; // nothing to share
  for (size_t i = 0; i < helper_count(); ++i) helper(i).offer(shared_->job);
  shared_->offered = true;
}

void BandConversion::finish() {
  Job &job = *shared_->job;
  job.closing.store(true);
  job.signal();
  while (const auto index = job.claim()) job.convert(*index);
  // Bands the helpers claimed may still be under way.
  for (size_t done = job.converted.load(std::memory_order_acquire); done < job.claimed.load();
       done = job.converted.load(std::memory_order_acquire))
    job.converted.wait(done);
  if (shared_->offered)
    for (size_t i = 0; i < helper_count(); ++i) helper(i).withdraw(shared_->job);
  shared_->finished = true;
}

BandConversion::~BandConversion() {
  if (shared_->finished) return;
  // Given up half way: what was handed out must not be written any more once this returns.
  Job &job = *shared_->job;
  job.closing.store(true);
  job.signal();
  while (const auto index = job.claim()) job.convert(*index, false);
  for (size_t done = job.converted.load(std::memory_order_acquire); done < job.claimed.load();
       done = job.converted.load(std::memory_order_acquire))
    job.converted.wait(done);
  if (shared_->offered)
    for (size_t i = 0; i < helper_count(); ++i) helper(i).withdraw(shared_->job);
}

base::Result<raster::RgbaImage> rgba_from_bgrx(const uint8_t *pixels, uint32_t width, uint32_t height, size_t stride,
                                               bool premultiplied_alpha, std::vector<uint8_t> into) {
  return converted(pixels, width, height, stride,
                   premultiplied_alpha ? ServerLayout::PremultipliedAlpha : ServerLayout::Opaque, std::move(into));
}

base::Result<raster::RgbaImage> rgba_from_rgb10(const uint8_t *pixels, uint32_t width, uint32_t height, size_t stride,
                                                std::vector<uint8_t> into) {
  return converted(pixels, width, height, stride, ServerLayout::TenBit, std::move(into));
}

raster::RgbaImage resized(const raster::RgbaImage &image, uint32_t width, uint32_t height) {
  if (image.width == width && image.height == height) return image;
  if (!image.empty() && width >= image.width && height >= image.height && width % image.width == 0 &&
      height % image.height == 0) {
    const uint32_t fx = width / image.width, fy = height / image.height;
    raster::RgbaImage out(width, height);
    for (uint32_t y = 0; y < image.height; ++y) {
      uint8_t *first = out.row(y * fy);
      const uint8_t *source = image.row(y);
      for (uint32_t x = 0; x < image.width; ++x)
        for (uint32_t i = 0; i < fx; ++i) std::memcpy(first + (size_t(x) * fx + i) * 4, source + size_t(x) * 4, 4);
      for (uint32_t i = 1; i < fy; ++i) std::memcpy(out.row(y * fy + i), first, out.stride());
    }
    return out;
  }
  // Qt resamples premultiplied, so partly transparent edges do not darken.
  return raster::RgbaImage::from_qimage(
      image.view().scaled(int(width), int(height), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

} // namespace capture::screen
