#pragma once
// The four kinds of capture; their names are written into settings keys and log lines. The kind
// lives with the capture flow that starts it, under the application's name for it, which every
// module that starts or names a capture shares.

#include <array>
#include <cstdint>
#include <string_view>

namespace app {

enum class CaptureKind : uint8_t { Area = 0, Full = 1, Window = 2, Scroll = 3 };

inline constexpr std::array<CaptureKind, 4> kAllKinds = {CaptureKind::Area, CaptureKind::Full, CaptureKind::Window,
                                                         CaptureKind::Scroll};

constexpr std::string_view name(CaptureKind kind) {
  switch (kind) {
  case CaptureKind::Area: return "Area";
  case CaptureKind::Full: return "Full";
  case CaptureKind::Window: return "Window";
  case CaptureKind::Scroll: return "Scroll";
  }
  return "Area";
}

} // namespace app
