/*
 * Decides which windows the inventory lists and in what order. keep_window turns a WindowCandidate
 * into a Window or nothing: checks on state, layer, owner and size come first, then checks on
 * trimmed, lower-cased names, with covers_display settling cases that a name alone leaves open.
 * order_front_to_back sorts Window records by a list of window ids. Nothing is remembered between
 * calls.
 */
#include "capture/screen_filter.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_map>

namespace capture::screen {

namespace {

constexpr double MIN_WIDTH = 80;
constexpr double MIN_HEIGHT = 60;
constexpr size_t MIN_OVERLAY_TITLE_BYTES = 24;

// Trimmed of Unicode white space and lower-cased, as the names are compared.
QString folded(const std::string &text) { return QString::fromStdString(text).trimmed().toLower(); }

// Both arguments must already be lower case. The program name `a` counts only when the bundle
// identifier `b` is empty.
bool is_system_surface(const QString &b, const QString &a) {
  if (b.startsWith(u"com.apple.wallpaper") || b == u"com.apple.windowserver" || b == u"com.apple.windowmanager")
    return true;
  return b.isEmpty() && (a == u"dock" || a == u"windowserver" || a == u"window server" || a == u"windowmanager" ||
                         a == u"wallpaperagent");
}

// Names that screenshot tools give their full-screen overlays: long runs of hex, separators and blanks.
bool looks_like_overlay_name(const QString &t) {
  // The length test also keeps an empty title from passing, since all_of is true for an empty
  // range.
  if (t.toUtf8().size() < qsizetype(MIN_OVERLAY_TITLE_BYTES)) return false;
  return std::all_of(t.begin(), t.end(), [](QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || c.isSpace() || u == u'-' || u == u'.' || u == u'_';
  });
}

} // namespace

bool covers_display(const Rect &w, const std::vector<Display> &displays) {
  for (const Display &display : displays) {
    const Rect &d = display.frame;
    const double left = std::max(w.x, d.x);
    const double right = std::min(w.x + w.width, d.x + d.width);
    const double top = std::max(w.y, d.y);
    const double bottom = std::min(w.y + w.height, d.y + d.height);
    // The share is taken of each display alone: on a 1000 x 1000 display a 1000 x 900 overlap
    // counts, while a window lying half on each of two displays covers neither.
    if (right > left && bottom > top && (right - left) * (bottom - top) >= d.width * 0.9 * d.height) return true;
  }
  return false;
}

std::optional<Window> keep_window(const WindowCandidate &c, const std::vector<Display> &displays,
                                  int32_t own_process) {
  if (!c.on_screen) return std::nullopt;
  if (c.layer != 0) return std::nullopt;
  if (!c.has_application || c.process_id == own_process) return std::nullopt;
  if (c.frame.width < MIN_WIDTH || c.frame.height < MIN_HEIGHT) return std::nullopt;

  const std::string title = c.title.value_or(std::string());
  const QString t = folded(title);
  const QString a = folded(c.application_name);
  const QString b = QString::fromStdString(c.bundle_identifier).toLower();
  // Folding trims first, so a title of blanks alone counts as empty here.
  if (t.isEmpty() && a.isEmpty()) return std::nullopt;
  if (b == u"com.apple.dock") return std::nullopt;

  if (is_system_surface(b, a)) {
    if (t.contains(u"backstop") || t == u"underbelly" || t.startsWith(u"wallpaper-")) return std::nullopt;
  } else if (b == u"com.apple.finder" && (t == u"finder" || t.isEmpty())) {
    if (covers_display(c.frame, displays)) return std::nullopt;
  }
  if (a.contains(u"monosnap") || b.contains(u"monosnap")) {
    if (looks_like_overlay_name(t) || covers_display(c.frame, displays)) return std::nullopt;
  }
  // The folded copies serve only the comparisons; the listed title keeps its case and spaces, and
  // an absent one becomes an empty string.
  return Window{title, c.application_name, c.frame, c.window_id, c.process_id};
}

void order_front_to_back(std::vector<Window> &windows, const std::vector<uint32_t> &front_to_back) {
  if (front_to_back.empty()) return;
  std::unordered_map<uint32_t, int64_t> place;
  // emplace keeps the first entry, so an id listed twice takes its frontmost place.
  for (size_t i = 0; i < front_to_back.size(); ++i) place.emplace(front_to_back[i], int64_t(i));
  auto key = [&](const Window &w) {
    const auto it = place.find(w.window_id);
    return it == place.end() ? std::numeric_limits<int64_t>::max() : it->second;
  };
  std::stable_sort(windows.begin(), windows.end(), [&](const Window &l, const Window &r) { return key(l) < key(r); });
}

} // namespace capture::screen
