#pragma once
// The desktop's tray hosts as they come and go: an XEmbed system tray (the owner of the screen's
// _NET_SYSTEM_TRAY_S<n> selection: trayer, most panels) and a StatusNotifierItem host (registered
// with org.kde.StatusNotifierWatcher on the session bus: Plasma, the XFCE panel). Main thread.

#include <QObject>

#include <functional>
#include <memory>

namespace platform {

class TrayHosts : public QObject {
  Q_OBJECT
public:
  // `changed` runs on the main thread, later, whenever a host may have come or gone.
  explicit TrayHosts(std::function<void()> changed, QObject *parent = nullptr);
  ~TrayHosts() override;

  // Whether an XEmbed tray owns its selection now, asked of the server.
  bool xembed();
  // Whether a StatusNotifierItem host is registered now, asked of the watcher.
  bool status_notifier();

private slots:
  void host_changed();

private:
  struct X;
  void watch_bus();
  void announce();

  std::function<void()> changed_;
  std::unique_ptr<X> x_;
  bool announced_ = false;
};

} // namespace platform
