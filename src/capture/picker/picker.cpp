/*
 * Runs the window picker as a single global session. open creates the panel and calls reload,
 * which has a worker fetch the inventory and icons; the result is applied on return and draw_items
 * rebuilds the gallery from it and the search text. next_thumbnail then fetches images one at a
 * time for tiles near the visible part, calling itself after each result. Every load has its own
 * token, by which results for a closed or reloaded picker are dropped. Choosing a window or
 * cancelling ends the session through dismiss.
 */
#include "capture/picker/picker.h"

#include "base/threads.h"
#include "capture/picker/display_names.h"
#include "capture/picker/gallery.h"
#include "capture/picker/icons.h"
#include "capture/picker/panel.h"
#include "capture/screen.h"
#include "capture/worker.h"
#include "platform/x11/window_contents.h"
#include "raster/png.h"
#include "raster/writer.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

namespace capture::picker {

// Owns the open picker; null while none is open, so functions that use it test it first.
std::unique_ptr<Picker> PICKER;

namespace {

constexpr screen::Size THUMBNAIL_MAXIMUM{320, 180};

Sources &sources() {
  static Sources s = real_sources();
  return s;
}

void require_main_thread() {
  if (!base::is_main_thread()) base::fatal("The window picker runs on the main thread");
}

// The open picker, when it still holds `token`.
Picker *current(const LoadToken &token) { return PICKER && PICKER->load_token == token ? PICKER.get() : nullptr; }

void apply(Picker &picker, base::Result<Loaded> result) {
  picker.loading = false;
  // The items stay empty on failure, so the next layout shows this error in place of tiles.
  if (!result) {
    picker.error = result.error();
    return;
  }
  picker.items = make_items(result->inventory, display_names(result->inventory.displays));
  picker.icons = std::move(result->icons);
  // Windows that publish no icon of their own take their application's icon from the theme.
  std::map<std::string, QImage> by_application;
  for (const Item &item : picker.items) {
    if (picker.icons.contains(item.window.window_id)) continue;
    const std::string &name = item.window.application_name;
    auto found = by_application.find(name);
    // Null icons are remembered too, so the theme is asked once per application name, however many
    // windows share it.
    if (found == by_application.end()) found = by_application.emplace(name, theme_icon(name)).first;
    if (!found->second.isNull()) picker.icons.emplace(item.window.window_id, found->second);
  }
  // Shown at 32 x 32 whatever sizes they come in; scaled once here rather than at every layout.
  for (auto &[id, icon] : picker.icons)
    if (icon.size() != QSize(ICON_SIZE, ICON_SIZE))
      icon = icon.scaled(ICON_SIZE, ICON_SIZE, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

Picker::Picker() = default;
Picker::~Picker() = default;

Sources real_sources() {
  Sources s;
  s.load = []() -> base::Result<Loaded> {
    auto inventory = screen::inventory();
    if (!inventory) return inventory.failure();
    Loaded loaded;
    // Must come before the move below, which takes the window list away.
    loaded.icons = own_icons(inventory->windows);
    loaded.inventory = std::move(*inventory);
    return loaded;
  };
  // Yields PNG bytes; next_thumbnail's callback decodes them into a QImage.
  s.thumbnail = [](uint32_t window_id) -> base::Result<std::vector<uint8_t>> {
    auto frame = screen::frame_with_maximum(screen::Target::window(window_id), THUMBNAIL_MAXIMUM);
    if (!frame) return frame.failure();
    raster::MemoryWriter png;
    if (auto encoded = raster::png(*frame, png); !encoded) return encoded.failure();
    return png.take();
  };
  return s;
}

// Affects later work only: each worker job carries its own copy of the function it runs.
void set_sources(Sources s) { sources() = std::move(s); }

void open(CaptureOutput output, std::optional<std::string> owner) {
  require_main_thread();
  // Closes a picker that is still open, so there is one at a time.
  dismiss();
  auto picker = std::make_unique<Picker>();
  picker->output = std::move(output);
  picker->owner = std::move(owner);
  picker->panel = new Panel({.search = Actions::search,
                             .refresh = Actions::refresh,
                             .cancel = Actions::cancel,
                             .closed = Actions::window_will_close,
                             .scrolled = Actions::scrolled});
  picker->load_token = std::make_shared<const int>(0);
  picker->loading = true;
  // Started before the panel is shown, as the panel may cover windows whose pixels would then be
  // lost.
  if (QGuiApplication::platformName() == "xcb") picker->kept_contents = platform::x11::KeptWindowContents::start();
  Panel *panel = picker->panel;
  // Must be set before reload, which returns at once without a picker. The panel's pointer is
  // taken first because `picker` is empty after the move.
  PICKER = std::move(picker);
  panel->present();
  reload();
}

void reload() {
  require_main_thread();
  if (!PICKER) return;
  Picker &picker = *PICKER;
  // Tokens are compared by address, not by the 0 they hold. A pending callback keeps its old token
  // alive, so a new one cannot get the same address.
  picker.load_token = std::make_shared<const int>(0);
  picker.loading = true;
  picker.error.reset();
  picker.items.clear();
  picker.tiles.clear();
  picker.thumbnails.clear();
  picker.icons.clear();
  picker.requested.clear();
  // Reset here because the callback of a thumbnail job from the previous load stops at the token
  // check and never clears it.
  picker.in_flight = false;
  // Shows the loading message at once, before the worker has answered.
  draw_items();
  worker([load = sources().load] { return load(); },
         [token = picker.load_token](base::Result<Loaded> result) {
           Picker *picker = current(token);
           if (!picker) return; // closed or reloaded meanwhile
           apply(*picker, std::move(result));
           draw_items();
         });
}

void dismiss() {
  // Empties the global first, so anything called during the teardown finds no open picker, and a
  // second dismiss does nothing.
  std::unique_ptr<Picker> picker = std::move(PICKER);
  if (!picker || !picker->panel) return;
  // Often called from one of the panel's own controls: it goes once that event is handled.
  picker->panel->retire();
  picker->panel->deleteLater();
  // Let go only after retire has taken the panel off the screen. It is already empty when `choose`
  // has moved it out for the capture.
  picker->kept_contents.reset();
}

void draw_items() {
  require_main_thread();
  if (!PICKER || !PICKER->panel) return;
  Picker &picker = *PICKER;
  const std::string key = search_key(picker.panel->search_field()->text());
  const GalleryLayout layout = lay_out(picker.items, key, {picker.loading, picker.error});

  auto *document = new Document;
  document->resize(int(metrics::DOCUMENT_WIDTH), int(layout.height));
  // These entries point to image views of the old document, which setWidget deletes below.
  picker.tiles.clear();
  for (const Header &header : layout.headers) label(document, header.text, header.frame, true, 12);
  for (const PlacedTile &placed : layout.tiles) {
    const Item &item = picker.items[placed.item];
    ImageView *image = add_tile(document, item, placed.frame, Actions::choose);
    if (const auto thumbnail = picker.thumbnails.find(placed.window_id); thumbnail != picker.thumbnails.end())
      image->set_image(thumbnail->second, ImageView::Scaling::UpOrDown);
    else if (const auto icon = picker.icons.find(placed.window_id); icon != picker.icons.end())
      image->set_image(icon->second, ImageView::Scaling::DownOnly);
    picker.tiles.push_back({image, placed.frame, placed.window_id});
  }
  if (layout.message) {
    using namespace metrics;
    label(document, *layout.message, {MESSAGE_X, MESSAGE_Y, MESSAGE_WIDTH, MESSAGE_HEIGHT}, true, 14);
  }
  QScrollArea *scroll = picker.panel->scroll_view();
  scroll->setWidget(document); // the previous document goes with its tiles
  // Each redraw, a change of the search text included, starts at the top, and next_thumbnail reads
  // this position.
  scroll->verticalScrollBar()->setValue(0);
  next_thumbnail();
}

void next_thumbnail() {
  require_main_thread();
  // One job at a time: while one is in flight, its callback makes the next call.
  if (!PICKER || !PICKER->panel || PICKER->in_flight) return;
  Picker &picker = *PICKER;
  std::vector<PlacedTile> placed;
  placed.reserve(picker.tiles.size());
  // The item index is a filler 0, as next_tile reads only the window id and the frame.
  for (const Tile &tile : picker.tiles) placed.push_back({0, tile.window_id, tile.frame});
  const QScrollArea *scroll = picker.panel->scroll_view();
  const auto next =
      next_tile(placed, picker.requested, scroll->verticalScrollBar()->value(), scroll->viewport()->height());
  if (!next) return;
  const uint32_t window_id = placed[*next].window_id;
  picker.in_flight = true;
  // Marked before the result is known and left so on failure, so a window whose thumbnail fails is
  // not asked for again until a reload clears the set.
  picker.requested.insert(window_id);
  worker([thumbnail = sources().thumbnail, window_id] { return thumbnail(window_id); },
         [token = picker.load_token, window_id](base::Result<std::vector<uint8_t>> result) {
           Picker *picker = current(token);
           if (!picker) return; // closed or reloaded meanwhile: nothing more is asked for
           // Must be cleared before next_thumbnail below, or that call would return at once and
           // the chain would stop.
           picker->in_flight = false;
           if (result) {
             QImage image;
             if (image.loadFromData(result->data(), int(result->size()), "PNG")) {
               // Looks the tile up by window id because a search may have rebuilt the gallery
               // since the request; the window may now have another image view or none.
               for (const Tile &tile : picker->tiles)
                 if (tile.window_id == window_id && tile.image)
                   tile.image->set_image(image, ImageView::Scaling::UpOrDown);
               // Kept even when no tile shows the window now, so a later redraw can use it. It
               // comes after the loop because the move empties `image`.
               picker->thumbnails[window_id] = std::move(image);
             }
           }
           next_thumbnail();
         });
}

void Actions::window_will_close() { dismiss(); }

void Actions::choose(uint32_t window_id) {
  if (!PICKER) return;
  // Stays empty when the window is not among the items; the picker then closes without a capture.
  std::optional<CaptureOutput> output;
  std::optional<std::string> owner;
  for (const Item &item : PICKER->items) {
    if (item.window.window_id != window_id) continue;
    // Copied out, since dismiss destroys the picker before the capture starts.
    output = PICKER->output;
    // The picker's own `owner` only decides whether a name is passed on; the name itself is the
    // chosen window's application.
    if (PICKER->owner) owner = item.window.application_name;
    break;
  }
  // Without a compositing manager the chosen window's pixels under the panel exist only while they
  // are kept off screen; they are kept until its frame is taken, not just until the panel goes.
  std::shared_ptr<platform::x11::KeptWindowContents> kept = std::move(PICKER->kept_contents);
  dismiss();
  if (output) take_capture(screen::Target::window(window_id), std::move(*output), std::move(owner), false, std::move(kept));
}

void Actions::search() { draw_items(); }
void Actions::refresh() { reload(); }
void Actions::cancel() { dismiss(); }
// Posted rather than called, so the scroll bar's signal, which draw_items can also cause by
// resetting the position, does not run next_thumbnail directly.
void Actions::scrolled() { base::post_main(next_thumbnail); }

} // namespace capture::picker
