#include "platform/x11_hotkeys.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

// Xlib last: its macros (None, Bool, KeyPress, ...) collide with Qt's names.
#include <X11/Xlib.h>

namespace platform {
namespace {

constexpr xcb_keysym_t kNumLockKeysym = 0xff7f;
constexpr uint8_t kBadAccess = 10;
constexpr uint16_t kModifierBits = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 |
                                   XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5;

struct X11 {
  xcb_connection_t *connection = nullptr;
  xcb_window_t root = 0;
};

// Qt's own connection, so that grabbed presses arrive in the event stream Qt already reads.
std::optional<X11> qt_x11() {
  auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
  if (!gui) return std::nullopt;
  auto *x11 = gui->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection() || !x11->display()) return std::nullopt;
  return X11{x11->connection(), xcb_window_t(DefaultRootWindow(x11->display()))};
}

} // namespace

// The grabs of one combination: every keycode that carries the key, under every lock variant.
struct HotKey::Grabs {
  xcb_connection_t *connection = nullptr;
  xcb_window_t root = 0;
  HotKeyId id;
  std::vector<xcb_keycode_t> keycodes;
  uint16_t modifiers = 0; // the X modifier mask the user holds
  uint16_t locks = 0;     // Caps Lock and Num Lock bits, which a press may carry or not
  std::vector<std::pair<xcb_keycode_t, uint16_t>> held;

  bool matches(xcb_keycode_t keycode, uint16_t state) const {
    return std::find(keycodes.begin(), keycodes.end(), keycode) != keycodes.end() &&
           (state & kModifierBits & ~locks) == modifiers;
  }

  void release() {
    // After the application's end the connection is gone, and with it every grab.
    const auto x11 = qt_x11();
    if (x11 && x11->connection == connection) {
      for (const auto &[keycode, mods] : held) xcb_ungrab_key(connection, keycode, root, mods);
      xcb_flush(connection);
    }
    held.clear();
  }
};

namespace {

// The combinations in force, in registration order; the handlers look presses up here. Never
// destroyed: hot keys held in static storage are released after it would be.
std::vector<const HotKey::Grabs *> &registered() {
  static auto *grabs = new std::vector<const HotKey::Grabs *>();
  return *grabs;
}

uint16_t x_modifiers(uint32_t modifiers) {
  uint16_t mask = 0;
  if (modifiers & kHotKeyShift) mask |= XCB_MOD_MASK_SHIFT;
  if (modifiers & kHotKeyControl) mask |= XCB_MOD_MASK_CONTROL;
  if (modifiers & kHotKeyAlt) mask |= XCB_MOD_MASK_1;
  return mask;
}

std::vector<xcb_keycode_t> keycodes_of(xcb_key_symbols_t *symbols, xcb_keysym_t keysym) {
  std::vector<xcb_keycode_t> codes;
  if (xcb_keycode_t *found = xcb_key_symbols_get_keycode(symbols, keysym)) {
    for (xcb_keycode_t *code = found; *code != XCB_NO_SYMBOL; ++code) codes.push_back(*code);
    std::free(found);
  }
  return codes;
}

// The modifier bit Num Lock is mapped to (usually Mod2), or 0 when it has none.
uint16_t num_lock_mask(xcb_connection_t *connection, xcb_key_symbols_t *symbols) {
  const auto num_lock = keycodes_of(symbols, kNumLockKeysym);
  if (num_lock.empty()) return 0;
  xcb_get_modifier_mapping_reply_t *reply =
      xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
  if (!reply) return 0;
  const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(reply);
  uint16_t mask = 0;
  for (int modifier = 0; modifier < 8; ++modifier)
    for (int i = 0; i < reply->keycodes_per_modifier; ++i)
      if (std::find(num_lock.begin(), num_lock.end(), codes[modifier * reply->keycodes_per_modifier + i]) !=
          num_lock.end())
        mask |= uint16_t(1u << modifier);
  std::free(reply);
  return mask;
}

} // namespace

class HotKeyHandler::Filter final : public QAbstractNativeEventFilter {
public:
  explicit Filter(HotKeyCallback callback) : callback_(std::move(callback)) {}

  bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override {
    if (type != "xcb_generic_event_t") return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const uint8_t kind = event->response_type & 0x7f;
    if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE) return false;
    const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
    if (kind == XCB_KEY_RELEASE) {
      last_release_ = {key->detail, key->time};
      return false;
    }
    // Held keys repeat as a release and a press with the same time; a shortcut fires once per press.
    const bool repeat = last_release_.keycode == key->detail && last_release_.time == key->time;
    last_release_ = {};
    // Copied: a handler may change the registrations while it runs.
    const auto grabs = registered();
    for (const HotKey::Grabs *grab : grabs)
      if (grab->root == key->root && grab->matches(key->detail, key->state)) return repeat || callback_(grab->id);
    return false;
  }

private:
  HotKeyCallback callback_;
  struct {
    xcb_keycode_t keycode = 0;
    xcb_timestamp_t time = 0;
  } last_release_;
};

HotKeyHandler::HotKeyHandler(std::unique_ptr<Filter> filter) : filter_(std::move(filter)) {
  QCoreApplication::instance()->installNativeEventFilter(filter_.get());
}

HotKeyHandler::~HotKeyHandler() {
  if (auto *application = QCoreApplication::instance()) application->removeNativeEventFilter(filter_.get());
}

base::Result<std::unique_ptr<HotKeyHandler>> install_hot_key_handler(HotKeyCallback callback) {
  if (!qt_x11()) return base::message("Global shortcuts need an X11 display.");
  return std::make_unique<HotKeyHandler>(std::make_unique<HotKeyHandler::Filter>(std::move(callback)));
}

HotKey::HotKey(std::unique_ptr<Grabs> grabs) : grabs_(std::move(grabs)) { registered().push_back(grabs_.get()); }

HotKey::~HotKey() {
  std::erase(registered(), grabs_.get());
  grabs_->release();
}

base::Result<std::unique_ptr<HotKey>> register_hot_key(char key, uint32_t modifiers, HotKeyId id) {
  const auto x11 = qt_x11();
  if (!x11) return base::message("Global shortcuts need an X11 display.");
  if (!std::isalnum(static_cast<unsigned char>(key))) return base::message("Only letters and digits can be shortcut keys.");

  auto grabs = std::make_unique<HotKey::Grabs>();
  grabs->connection = x11->connection;
  grabs->root = x11->root;
  grabs->id = id;
  grabs->modifiers = x_modifiers(modifiers);

  xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(x11->connection);
  if (!symbols) return base::message("The keyboard map could not be read.");
  // Letters sit in the keyboard map under their lower-case keysym; digits and lower-case letters
  // share their code with ASCII.
  grabs->keycodes = keycodes_of(symbols, xcb_keysym_t(std::tolower(static_cast<unsigned char>(key))));
  grabs->locks = uint16_t(XCB_MOD_MASK_LOCK | num_lock_mask(x11->connection, symbols));
  xcb_key_symbols_free(symbols);
  if (grabs->keycodes.empty()) return base::message(std::string("The keyboard has no key ") + key + ".");

  std::vector<uint16_t> variants;
  for (const uint16_t lock : {uint16_t(0), uint16_t(XCB_MOD_MASK_LOCK), uint16_t(grabs->locks & ~XCB_MOD_MASK_LOCK),
                              grabs->locks}) {
    const uint16_t mods = grabs->modifiers | lock;
    if (std::find(variants.begin(), variants.end(), mods) == variants.end()) variants.push_back(mods);
  }

  struct Pending {
    xcb_keycode_t keycode;
    uint16_t modifiers;
    xcb_void_cookie_t cookie;
  };
  std::vector<Pending> pending;
  for (const xcb_keycode_t keycode : grabs->keycodes)
    for (const uint16_t mods : variants)
      pending.push_back({keycode, mods,
                         xcb_grab_key_checked(x11->connection, 1, x11->root, mods, keycode, XCB_GRAB_MODE_ASYNC,
                                              XCB_GRAB_MODE_ASYNC)});
  uint8_t refused = 0;
  for (const Pending &grab : pending) {
    if (xcb_generic_error_t *error = xcb_request_check(x11->connection, grab.cookie)) {
      if (!refused) refused = error->error_code;
      std::free(error);
    } else {
      grabs->held.emplace_back(grab.keycode, grab.modifiers);
    }
  }
  if (refused) {
    grabs->release();
    if (refused == kBadAccess) return base::message("Another program already uses this key combination.");
    return base::message("The key combination could not be registered (X error " + std::to_string(refused) + ").");
  }
  return std::make_unique<HotKey>(std::move(grabs));
}

} // namespace platform
