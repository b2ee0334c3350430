#include "updates/fetch.h"

#include "base/threads.h"
#include "prefs/prefs.h"

#include <QByteArray>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>

#include <cstdlib>
#include <mutex>

namespace updates::transfer {
namespace {

constexpr int kIdleLimitMs = 20'000;
constexpr int kWholeLimitMs = 240'000;

// The address must be a valid URL whose scheme is spelled exactly "https".
bool acceptable(const std::string &address, QUrl &url) {
  if (address.rfind("https:", 0) != 0) return false;
  url = QUrl(QString::fromStdString(address), QUrl::StrictMode);
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

QSslConfiguration tls_configuration() {
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  if (const char *extra = std::getenv(kTestAuthoritiesVariable); extra && *extra)
    tls.addCaCertificates(QString::fromLocal8Bit(extra));
  return tls;
}

std::string verify_failure_text() {
  return prefs::text("Could not verify the response from the download server.",
                     "공식 다운로드 서버의 응답을 확인할 수 없습니다.");
}

std::string incomplete_text() { return prefs::text("The download did not complete.", "다운로드가 완료되지 않았습니다."); }

// Qt reports HTTP statuses it does not like as errors in these ranges, with the status attached;
// such an answer is a response to judge by its status, not a failed transfer.
bool is_http_status_error(QNetworkReply::NetworkError error) {
  return error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownServerError;
}

void transfer(const QUrl &url, std::uint64_t max_bytes, const OnFile &on_file) {
  QTemporaryFile body;
  if (!body.open()) {
    on_file(base::message(body.errorString().toStdString()));
    return;
  }

  QNetworkAccessManager network;
  network.setCookieJar(nullptr);
  network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setTransferTimeout(kIdleLimitMs);
  request.setSslConfiguration(tls_configuration());

  QEventLoop loop;
  QNetworkReply *reply = network.get(request);
  std::uint64_t received = 0;
  bool over_limit = false, timed_out = false;
  std::string write_error;

  const auto drain = [&] {
    const QByteArray chunk = reply->readAll();
    if (over_limit || !write_error.empty()) return;
    // One byte past the limit is kept, so the step can tell an oversized body from a full one.
    const std::uint64_t room = max_bytes + 1 - received;
    const qsizetype take = qsizetype(std::min<std::uint64_t>(room, std::uint64_t(chunk.size())));
    if (body.write(chunk.constData(), take) != take) {
      write_error = body.errorString().toStdString();
      reply->abort();
      return;
    }
    received += std::uint64_t(take);
    if (received > max_bytes) {
      over_limit = true;
      reply->abort();
    }
  };
  QObject::connect(reply, &QNetworkReply::readyRead, &loop, drain);
  QTimer whole;
  whole.setSingleShot(true);
  QObject::connect(&whole, &QTimer::timeout, &loop, [&] {
    timed_out = true;
    reply->abort();
  });
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  whole.start(kWholeLimitMs);
  if (!reply->isFinished()) loop.exec();
  whole.stop();
  // Whatever is still buffered belongs to the body.
  if (reply->bytesAvailable() > 0) drain();

  const QNetworkReply::NetworkError error = reply->error();
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!write_error.empty()) {
    on_file(base::message(write_error));
  } else if (timed_out) {
    on_file(base::message(prefs::text("The request timed out.", "요청한 시간이 초과되었습니다.")));
  } else if (!over_limit && error != QNetworkReply::NoError && !(status.isValid() && is_http_status_error(error))) {
    on_file(base::message(reply->errorString().toStdString()));
  } else if (!status.isValid() || status.toInt() != 200 || reply->url() != url) {
    on_file(base::message(verify_failure_text()));
  } else if (!body.flush()) {
    on_file(base::message(incomplete_text()));
  } else {
    on_file(std::filesystem::path(body.fileName().toStdString()));
  }
  delete reply;
}

} // namespace

bool run(const std::string &address, std::uint64_t max_bytes, OnFile on_file) {
  QUrl url;
  if (!acceptable(address, url)) return false;
  static std::once_flag proxies;
  // Follow the desktop's proxy settings, as every other network program here does.
  std::call_once(proxies, [] { QNetworkProxyFactory::setUseSystemConfiguration(true); });
  // A job like any other, so a quit waits for it (or ends the process without tearing Qt down
  // under it); the thread runs its own event loop for the transfer.
  base::spawn_detached([url, max_bytes, on_file = std::move(on_file)] { transfer(url, max_bytes, on_file); });
  return true;
}

} // namespace updates::transfer
