/*
 * Applies pointer and key events to one Ivars record and answers questions about it. hover, press,
 * drag, leave and set_space change the record; selection, pixel_under, hint_text and
 * barcode_region only read it. Window frames are in global points and the rest in canvas points,
 * so lookups add the display's origin and window_rect subtracts it again. drag needs an earlier
 * press to do more than store the pointer, and nothing here clears `pressed`.
 */
#include "capture/selector/model.h"

#include "platform/key_names.h"
#include "prefs/prefs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace capture::selector {

Point clamp_to(Point p, screen::Size size) {
  // std::clamp needs its upper bound no lower than its lower one, so a negative size counts as 0.
  return {std::clamp(p.x, 0.0, std::max(size.width, 0.0)), std::clamp(p.y, 0.0, std::max(size.height, 0.0))};
}

const screen::Window *window_at(const std::vector<screen::Window> &windows, Point global) {
  for (const screen::Window &w : windows) {
    const screen::Rect &f = w.frame;
    // Right and bottom are exclusive, so of two adjoining windows only one holds the shared edge.
    if (f.x <= global.x && global.x < f.x + f.width && f.y <= global.y && global.y < f.y + f.height) return &w;
  }
  return nullptr;
}

std::optional<screen::Rect> window_rect(const std::vector<screen::Window> &windows, const screen::Rect &display,
                                        Point canvas_point) {
  const screen::Window *w = window_at(windows, {canvas_point.x + display.x, canvas_point.y + display.y});
  if (!w) return std::nullopt;
  // With the display at x 1920, a window from 1800 to 2200 is cut to 1920..2200 and returned as x
  // 0, width 280.
  const double left = std::max(w->frame.x, display.x);
  const double top = std::max(w->frame.y, display.y);
  const double right = std::min(w->frame.x + w->frame.width, display.x + display.width);
  const double bottom = std::min(w->frame.y + w->frame.height, display.y + display.height);
  if (right <= left || bottom <= top) return std::nullopt;
  return screen::Rect{left - display.x, top - display.y, right - left, bottom - top};
}

void hover(Ivars &s, Point p) {
  s.pointer = p;
  s.rect = window_rect(s.windows, s.display.frame, p);
}

void press(Ivars &s, Point p) {
  s.pressed = true;
  s.anchor = s.pointer = p;
  s.moved = false;
}

bool drag(Ivars &s, Point p, bool shift) {
  // Kept before the overwrite: the Space move needs the step since the last event.
  const Point previous = s.pointer;
  s.pointer = p;
  if (!s.pressed) return false;
  const screen::Size size = s.size();
  double dx = p.x - s.anchor.x, dy = p.y - s.anchor.y;
  // Stays set for the rest of the press, so dragging back to the anchor does not become a click
  // again.
  if (std::max(std::abs(dx), std::abs(dy)) > 2) s.moved = true;
  if (s.space_move) {
    if (s.rect) {
      screen::Rect r = *s.rect;
      const double x = std::clamp(r.x + (p.x - previous.x), 0.0, std::max(size.width - r.width, 0.0));
      const double y = std::clamp(r.y + (p.y - previous.y), 0.0, std::max(size.height - r.height, 0.0));
      // The anchor follows by the distance the rectangle really went, after clamping, so resizing
      // resumes from the same corner once Space is up.
      s.anchor.x += x - r.x;
      s.anchor.y += y - r.y;
      r.x = x;
      r.y = y;
      s.rect = r;
    }
    return true;
  }
  if (shift) {
    // The longer side sets the square, cut to the room on each axis. From anchor (100, 50) on a
    // 300 x 200 canvas, a drag of (-120, 30) has room 100 and 150, giving (-100, 100).
    const double m = std::max(std::abs(dx), std::abs(dy));
    const double room_x = dx < 0 ? s.anchor.x : size.width - s.anchor.x;
    const double room_y = dy < 0 ? s.anchor.y : size.height - s.anchor.y;
    const double side = std::min({room_x, room_y, m});
    dx = dx < 0 ? -side : side;
    dy = dy < 0 ? -side : side;
  }
  s.rect = screen::Rect{s.anchor.x + std::min(dx, 0.0), s.anchor.y + std::min(dy, 0.0), std::abs(dx), std::abs(dy)};
  return true;
}

bool leave(Ivars &s) {
  // During a press the rectangle is the selection and must survive the pointer leaving.
  if (s.pressed) return false;
  s.rect.reset();
  s.pointer = {-1, -1};
  return true;
}

void set_space(Ivars &s, bool down) { s.space_move = down && s.pressed && s.rect.has_value(); }

std::optional<screen::Rect> selection(const Ivars &s, Point release_point) {
  std::optional<screen::Rect> chosen =
      s.moved ? s.rect : window_rect(s.windows, s.display.frame, release_point);
  // A dragged rectangle that is too small gives nothing; it does not fall back to the window.
  if (chosen && chosen->width > 10 && chosen->height > 10) return chosen;
  return std::nullopt;
}

Point magnifier_origin(Point p, screen::Size size) {
  // On a width of 1000, x 860 gives 876, but x 870 flips to 744. The larger vertical margins leave
  // room for the colour label below the magnifier.
  const double x = size.width > p.x + kMagnifierSide + 22 ? p.x + 16 : std::max(p.x - kMagnifierSide - 16, 0.0);
  const double y = size.height > p.y + kMagnifierSide + 45 ? p.y + 16 : std::max(p.y - kMagnifierSide - 42, 0.0);
  return {x, y};
}

std::optional<Pixel> pixel_under(const Ivars &s) {
  const screen::Size size = s.size();
  const Point p = s.pointer;
  if (p.x < 0 || p.y < 0 || p.x > size.width || p.y > size.height) return std::nullopt;
  if (s.image.empty() || size.width <= 0 || size.height <= 0) return std::nullopt;
  const auto index = [](double v, uint32_t count) {
    // The far edge counts as on the canvas: x 1920 of 1920 points over 3840 pixels gives 3840,
    // clamped to column 3839.
    return uint32_t(std::clamp(std::floor(v), 0.0, double(count - 1)));
  };
  Pixel pixel;
  pixel.column = index(p.x * s.image.width / size.width, s.image.width);
  pixel.row = index(p.y * s.image.height / size.height, s.image.height);
  const uint8_t *rgba = s.image.at(pixel.column, pixel.row);
  char code[8];
  std::snprintf(code, sizeof code, "#%02X%02X%02X", rgba[0], rgba[1], rgba[2]);
  pixel.code = code;
  return pixel;
}

namespace {
std::string whole(double v) { return std::to_string(int64_t(std::nearbyint(v))); } // ties to even
} // namespace

std::string hint_text(const Ivars &s) {
  std::optional<std::string> name;
  // Once the drag has moved, the rectangle is no longer a window's, so no application is named.
  if (!s.moved)
    if (const screen::Window *w = window_at(s.windows, {s.pointer.x + s.display.frame.x, s.pointer.y + s.display.frame.y}))
      name = w->application_name;
  const std::string mode =
      s.mode.scroll ? prefs::text("Drag the scroll area  ·  Esc cancel", "드래그로 스크롤 영역 선택  ·  Esc 취소")
                    : prefs::text("Drag area / click window  ·  ⇧ square  ·  Space move  ·  ⌘ delay  ·  ⌘C color  ·  "
                                  "⌘A QR  ·  Esc cancel",
                                  "드래그 영역 / 클릭 창  ·  ⇧ 정사각형  ·  Space 이동  ·  ⌘ 지연  ·  ⌘C 색상  ·  ⌘A QR  ·  "
                                  "Esc 취소");
  std::string size_part;
  if (s.rect) {
    const screen::Size size = s.size();
    const double w = s.rect->width * s.image.width / size.width;
    const double h = s.rect->height * s.image.height / size.height;
    size_part = "  ·  " + (name ? *name + "  " : std::string()) + whole(w) + " × " + whole(h) + " px";
  }
  return "  " + platform::key_text(mode) + size_part + "  ";
}

std::string colour_label_text(const Pixel &pixel) {
  return " " + std::to_string(pixel.column) + ", " + std::to_string(pixel.row) + "  " + pixel.code + " ";
}

Point colour_label_origin(Point pointer, screen::Size size, double label_width) {
  const Point m = magnifier_origin(pointer, size);
  // Only x is adjusted: a 150-point label on a width of 1000 starts at 850 at most.
  return {std::min(m.x, std::max(size.width - label_width, 0.0)), m.y + kMagnifierSide + 2};
}

std::optional<screen::Rect> barcode_region(const Ivars &s) {
  if (s.rect) return s.rect;
  // After the pointer left this display its stored position names no window here.
  if (s.pointer.x < 0 || s.pointer.y < 0) return std::nullopt;
  return window_rect(s.windows, s.display.frame, s.pointer);
}

} // namespace capture::selector
