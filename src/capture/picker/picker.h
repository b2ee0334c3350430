#pragma once
// The window picker: a searchable gallery of the capturable windows, grouped by display; a click on
// a tile closes it and captures that window. The window list and each thumbnail are loaded on
// workers; late answers of an earlier load or of a closed picker are dropped. Main thread only.

#include "base/result.h"
#include "capture/capture.h"
#include "capture/picker/items.h"
#include "capture/picker/layout.h"

#include <QImage>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform::x11 {
class KeptWindowContents;
}

namespace capture::picker {

class ImageView;
class Panel;

// What one load of the window list brings back from its worker.
struct Loaded {
  screen::Inventory inventory;
  std::map<uint32_t, QImage> icons; // the windows' own icons, where they publish one
};

// The two worker jobs. The real ones ask the X server; tests may put others in their place.
struct Sources {
  std::function<base::Result<Loaded>()> load;
  std::function<base::Result<std::vector<uint8_t>>(uint32_t window_id)> thumbnail; // PNG bytes
};
Sources real_sources();
void set_sources(Sources sources);

// Identifies one load; a new load makes a new one, and answers carrying another are stale.
using LoadToken = std::shared_ptr<const int>;

struct Tile {
  QPointer<ImageView> image;
  Box frame;
  uint32_t window_id = 0;
};

struct Picker {
  Picker();
  ~Picker();
  std::vector<Item> items;
  std::vector<Tile> tiles;
  std::optional<std::string> error;
  CaptureOutput output;
  std::optional<std::string> owner;
  QPointer<Panel> panel;
  std::map<uint32_t, QImage> thumbnails;
  std::map<uint32_t, QImage> icons; // per window: its own icon, else its application's from the theme
  std::set<uint32_t> requested;
  LoadToken load_token;
  bool in_flight = false;
  bool loading = false;
  // Windows the panel covers keep their pixels for their thumbnails while it is open.
  std::unique_ptr<platform::x11::KeptWindowContents> kept_contents;
};

// Main-thread storage: the open picker; empty while none is open.
extern std::unique_ptr<Picker> PICKER;

void open(CaptureOutput output, std::optional<std::string> owner);
void reload();
void dismiss();
void draw_items();
void next_thumbnail();

// What the picker's controls do; all state is in PICKER.
struct TovraneWindowGalleryActions {
  static void window_will_close(); // the window's close button
  static void choose(uint32_t window_id);
  static void search();
  static void refresh();
  static void cancel(); // Cancel, Escape
  static void scrolled();
};
using Actions = TovraneWindowGalleryActions;

} // namespace capture::picker
