#include "raster/png.h"

#include "raster/profile.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace raster {
namespace {

// Deflate level 1 is about twice as fast as the default 6 on screen content and the files stay
// within a few percent of its size.
constexpr int kCompressionLevel = 1;
// Below this many rows per band, splitting costs more than it saves.
constexpr uint32_t kMinRowsPerBand = 32;
constexpr unsigned kMaxBands = 8;
constexpr size_t kBytesPerPixel = 4;
// zlib counts input and output room in 32-bit units and a chunk may hold at most 2^31 - 1 bytes,
// so bands are deflated in pieces and the stream is cut into IDAT chunks of this size.
constexpr size_t kPiece = size_t(1) << 18;

void put32(std::vector<uint8_t> &out, uint32_t v) {
  const uint8_t bytes[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  out.insert(out.end(), bytes, bytes + 4);
}

// One PNG chunk: length, type, data, CRC of type and data.
base::Status write_chunk(Writer &out, const char (&type)[5], std::span<const uint8_t> data) {
  std::vector<uint8_t> head;
  put32(head, uint32_t(data.size()));
  head.insert(head.end(), type, type + 4);
  uLong crc = crc32(0, reinterpret_cast<const Bytef *>(type), 4);
  if (!data.empty()) crc = crc32_z(crc, data.data(), data.size()); // a null buffer would reset the CRC
  std::vector<uint8_t> tail;
  put32(tail, uint32_t(crc));
  if (auto s = out.write(head); !s) return s;
  if (!data.empty())
    if (auto s = out.write(data); !s) return s;
  return out.write(tail);
}

uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return uint8_t(a);
  return uint8_t(pb <= pc ? b : c);
}

// Filters one row with each of the five filters and keeps the one whose bytes, read as signed,
// have the smallest sum of magnitudes (the usual adaptive choice). `dst` takes the filter byte and
// the filtered row.
void filter_row(const uint8_t *row, const uint8_t *prev, size_t n, std::array<std::vector<uint8_t>, 5> &scratch, uint8_t *dst) {
  static const std::vector<uint8_t> zeros;
  const auto up = [&](size_t i) -> int { return prev ? prev[i] : 0; };
  const auto left = [&](size_t i) -> int { return i >= kBytesPerPixel ? row[i - kBytesPerPixel] : 0; };
  const auto upleft = [&](size_t i) -> int { return prev && i >= kBytesPerPixel ? prev[i - kBytesPerPixel] : 0; };
  const auto cost = [](uint8_t v) -> uint64_t { return v < 128 ? v : 256 - v; };

  uint64_t best_cost = 0;
  for (size_t i = 0; i < n; ++i) best_cost += cost(row[i]);
  int best = 0;
  for (int f = 1; f <= 4; ++f) {
    uint8_t *out = scratch[size_t(f)].data();
    uint64_t sum = 0;
    size_t i = 0;
    for (; i < n && sum < best_cost; ++i) {
      int predicted = 0;
      switch (f) {
      case 1: predicted = left(i); break;
      case 2: predicted = up(i); break;
      case 3: predicted = (left(i) + up(i)) >> 1; break;
      case 4: predicted = paeth(left(i), up(i), upleft(i)); break;
      }
      out[i] = uint8_t(row[i] - predicted);
      sum += cost(out[i]);
    }
    if (i == n && sum < best_cost) {
      best_cost = sum;
      best = f;
    }
  }
  dst[0] = uint8_t(best);
  std::memcpy(dst + 1, best == 0 ? row : scratch[size_t(best)].data(), n);
}

// A band of rows filtered and deflated on its own. The bands' raw deflate streams are joined in
// order: each but the last ends on a byte boundary without closing the stream, so together they
// are one valid stream, and their checksums combine into the stream's.
struct Band {
  uint32_t first_row = 0;
  uint32_t rows = 0;
  bool last = false;
  std::vector<uint8_t> deflated;
  uLong adler = 1;
  size_t raw_size = 0;
  const char *failure = nullptr; // none when the band is ready
};

// Deflates `raw` into `out` in pieces that zlib's 32-bit counters can take, ending the band's
// output on a byte boundary (or closing the stream after the last band).
bool deflate_band(std::span<const uint8_t> raw, bool last, std::vector<uint8_t> &out) {
  z_stream z{};
  if (deflateInit2(&z, kCompressionLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  struct End {
    z_stream &z;
    ~End() { deflateEnd(&z); }
  } end{z};
  out.resize(deflateBound(&z, uLong(raw.size())) + 64);
  size_t used = 0;
  int status = Z_OK;
  do {
    const size_t take = std::min(raw.size(), kPiece);
    z.next_in = const_cast<Bytef *>(raw.data());
    z.avail_in = uInt(take);
    raw = raw.subspan(take);
    const int flush = !raw.empty() ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
    do {
      if (used == out.size()) out.resize(out.size() + kPiece);
      const size_t room = std::min(out.size() - used, kPiece);
      z.next_out = out.data() + used;
      z.avail_out = uInt(room);
      status = deflate(&z, flush);
      used += room - z.avail_out;
    } while (status != Z_STREAM_ERROR && z.avail_out == 0);
  } while (status != Z_STREAM_ERROR && !raw.empty());
  out.resize(used);
  return last ? status == Z_STREAM_END : status != Z_STREAM_ERROR && z.avail_in == 0;
}

void encode_band(const RgbaImage &image, Band &band) noexcept {
  try {
    const size_t n = image.stride();
    std::vector<uint8_t> filtered(size_t(band.rows) * (n + 1));
    std::array<std::vector<uint8_t>, 5> scratch;
    for (auto &s : scratch) s.resize(n);
    for (uint32_t r = 0; r < band.rows; ++r) {
      const uint32_t y = band.first_row + r;
      filter_row(image.row(y), y > 0 ? image.row(y - 1) : nullptr, n, scratch, filtered.data() + size_t(r) * (n + 1));
    }
    band.raw_size = filtered.size();
    band.adler = adler32_z(adler32(0, nullptr, 0), filtered.data(), filtered.size());
    if (!deflate_band(filtered, band.last, band.deflated)) band.failure = "PNG compression failed";
  } catch (const std::bad_alloc &) {
    band.failure = "Out of memory";
  }
}

// Collects the zlib stream and writes it out as IDAT chunks of at most `kPiece` bytes.
class IdatStream {
public:
  explicit IdatStream(Writer &out) : out_(out) {}
  base::Status put(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
      const size_t take = std::min(bytes.size(), kPiece - pending_.size());
      pending_.insert(pending_.end(), bytes.begin(), bytes.begin() + std::ptrdiff_t(take));
      bytes = bytes.subspan(take);
      if (pending_.size() == kPiece)
        if (auto s = finish(); !s) return s;
    }
    return {};
  }
  // Writes what is pending as one chunk.
  base::Status finish() {
    if (pending_.empty()) return {};
    auto s = write_chunk(out_, "IDAT", pending_);
    pending_.clear();
    return s;
  }

private:
  Writer &out_;
  std::vector<uint8_t> pending_;
};

base::Result<std::vector<uint8_t>> compressed_profile(const std::vector<uint8_t> &icc) {
  uLongf size = compressBound(uLong(icc.size()));
  std::vector<uint8_t> out(size);
  const int status = compress2(out.data(), &size, icc.data(), uLong(icc.size()), Z_DEFAULT_COMPRESSION);
  // Running out of memory here is the same failure as anywhere else in the encoder.
  if (status == Z_MEM_ERROR) return base::message("Out of memory");
  if (status != Z_OK) return base::message("could not compress the colour profile");
  out.resize(size);
  return out;
}

base::Status encode(const RgbaImage &image, Writer &out) {
  auto icc = profile();
  if (!icc) return icc.failure();
  if (image.pixels.size() != size_t(image.width) * image.height * 4)
    return base::message("image data does not match its size");
  if (image.width == 0 || image.height == 0 || image.width > 0x7fffffffu || image.height > 0x7fffffffu)
    return base::message("Invalid IHDR data");
  auto profile_data = compressed_profile(*icc);
  if (!profile_data) return profile_data.failure();

  // Rows split into bands encoded side by side: the encode is most of a capture's save time.
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxBands);
  const uint32_t band_count = std::max<uint32_t>(1, std::min<uint32_t>(threads, image.height / kMinRowsPerBand));
  std::vector<Band> bands(band_count);
  for (uint32_t i = 0; i < band_count; ++i) {
    bands[i].first_row = uint32_t(uint64_t(image.height) * i / band_count);
    bands[i].rows = uint32_t(uint64_t(image.height) * (i + 1) / band_count) - bands[i].first_row;
    bands[i].last = i + 1 == band_count;
  }
  {
    std::vector<std::jthread> helpers;
    helpers.reserve(band_count);
    uint32_t started = 1;
    try {
      for (; started < band_count; ++started)
        helpers.emplace_back([&image, &band = bands[started]] { encode_band(image, band); });
    } catch (const std::system_error &) {
      // No more threads to be had: the bands left are encoded here instead.
    }
    for (uint32_t i = started; i < band_count; ++i) encode_band(image, bands[i]);
    encode_band(image, bands[0]);
  }
  for (const Band &band : bands)
    if (band.failure) return base::message(band.failure);

  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (auto s = out.write(kSignature); !s) return s;
  std::vector<uint8_t> header;
  put32(header, image.width);
  put32(header, image.height);
  header.insert(header.end(), {8, 6, 0, 0, 0}); // 8-bit RGBA, deflate, adaptive filtering, no interlace
  if (auto s = write_chunk(out, "IHDR", header); !s) return s;
  std::vector<uint8_t> iccp = {'s', 'R', 'G', 'B', 0, 0}; // profile name, terminator, deflate
  iccp.insert(iccp.end(), profile_data->begin(), profile_data->end());
  if (auto s = write_chunk(out, "iCCP", iccp); !s) return s;

  // The zlib header, the bands' streams in order, then the combined checksum.
  IdatStream idat(out);
  static constexpr uint8_t kZlibHeader[2] = {0x78, 0x01}; // deflate, 32 KiB window, fastest
  if (auto s = idat.put(kZlibHeader); !s) return s;
  uLong adler = adler32(0, nullptr, 0);
  for (uint32_t i = 0; i < band_count; ++i) {
    Band &band = bands[i];
    adler = i == 0 ? band.adler : adler32_combine(adler, band.adler, z_off_t(band.raw_size));
    if (auto s = idat.put(band.deflated); !s) return s;
    std::vector<uint8_t>().swap(band.deflated);
  }
  std::vector<uint8_t> checksum;
  put32(checksum, uint32_t(adler));
  if (auto s = idat.put(checksum); !s) return s;
  if (auto s = idat.finish(); !s) return s;
  return write_chunk(out, "IEND", {});
}

} // namespace

base::Status png(const RgbaImage &image, Writer &out) {
  try {
    return encode(image, out);
  } catch (const std::bad_alloc &) {
    return base::message("Out of memory");
  }
}

} // namespace raster
