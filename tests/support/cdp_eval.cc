/*
 * Evaluates a script expression in a page over the remote-debugging port and returns the result as
 * text. It first asks the port's HTTP list for a matching page target, then opens that target's
 * WebSocket and sends one Runtime.evaluate request. Both steps block in a local event loop with
 * their own time limit, so a call can take about twice timeout_ms. Failures come back as an error
 * text with ok left unset.
 */
#include "tests/support/cdp_eval.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

namespace testsupport {
namespace {

// Runs |loop| until it quits or |timeout_ms| pass; false on the time-out.
bool RunFor(QEventLoop& loop, int timeout_ms) {
  QTimer timer;
  timer.setSingleShot(true);
  bool timed_out = false;
  // The loop is the connection's context object, and both locals captured by reference outlive
  // exec().
  QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
    timed_out = true;
    loop.quit();
  });
  timer.start(timeout_ms);
  loop.exec();
  return !timed_out;
}

// The debugger URL of the first page target whose URL contains |url_part|; empty if none.
std::string FindTarget(int port, const std::string& url_part, int timeout_ms, std::string* error) {
  QNetworkAccessManager manager;
  QNetworkRequest request(QUrl(QString("http://127.0.0.1:%1/json/list").arg(port)));
  QNetworkReply* reply = manager.get(request);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  if (!RunFor(loop, timeout_ms)) {
    reply->abort();
    reply->deleteLater();
    *error = "no answer from /json/list";
    return std::string();
  }
  const QByteArray body = reply->readAll();
  const bool failed = reply->error() != QNetworkReply::NoError;
  reply->deleteLater();
  if (failed) {
    *error = "/json/list failed";
    return std::string();
  }
  // A body that is not a JSON array gives an empty array here, so it ends as "no matching page
  // target".
  for (const QJsonValue& target : QJsonDocument::fromJson(body).array()) {
    const QJsonObject t = target.toObject();
    if (t.value("type").toString() != "page")
      continue;
    if (!url_part.empty() && !t.value("url").toString().contains(QString::fromStdString(url_part)))
      continue;
    return t.value("webSocketDebuggerUrl").toString().toStdString();
  }
  *error = "no matching page target";
  return std::string();
}

std::string ValueText(const QJsonValue& value) {
  if (value.isString())
    return value.toString().toStdString();
  if (value.isUndefined())
    return "undefined";
  // QJsonDocument takes only an array or object at the top, so other values are wrapped: 42 is
  // written as [42] and cut back to 42.
  QJsonArray holder{value};
  const QByteArray text = QJsonDocument(holder).toJson(QJsonDocument::Compact);
  return text.mid(1, text.size() - 2).toStdString();  // strip the array's brackets
}

}  // namespace

CdpResult CdpEvaluate(int port,
                      const std::string& expression,
                      const std::string& url_part,
                      int timeout_ms) {
  CdpResult result;
  const std::string target = FindTarget(port, url_part, timeout_ms, &result.error);
  if (target.empty())
    return result;

  QWebSocket socket;
  // Declared after the socket, the loop is destroyed first; that drops the connections using it as
  // context before the socket goes.
  QEventLoop loop;
  QJsonObject answer;
  // The request has to wait for the connected signal, as open() returns before the handshake is
  // done. With awaitPromise a promise is answered by its settled value, and returnByValue asks for
  // the value itself instead of a remote handle.
  QObject::connect(&socket, &QWebSocket::connected, &loop, [&] {
    QJsonObject params{{"expression", QString::fromStdString(expression)},
                       {"returnByValue", true},
                       {"awaitPromise", true}};
    QJsonObject message{{"id", 1}, {"method", "Runtime.evaluate"}, {"params", params}};
    socket.sendTextMessage(QJsonDocument(message).toJson(QJsonDocument::Compact));
  });
  QObject::connect(&socket, &QWebSocket::textMessageReceived, &loop, [&](const QString& text) {
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    if (message.value("id").toInt() != 1)
      return;  // an event, not our answer
    answer = message;
    loop.quit();
  });
  // A disconnect ends the wait early with answer still empty, which is how a closed connection is
  // told from a time-out below.
  QObject::connect(&socket, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
  socket.open(QUrl(QString::fromStdString(target)));
  const bool answered = RunFor(loop, timeout_ms);
  socket.close();
  if (!answered) {
    result.error = "no answer in time";
    return result;
  }
  if (answer.isEmpty()) {
    result.error = "connection closed";
    return result;
  }
  const QJsonObject outcome = answer.value("result").toObject();
  // A thrown exception arrives in a successful protocol reply, so it is checked before the value
  // is read.
  if (outcome.contains("exceptionDetails")) {
    result.error = ValueText(outcome.value("exceptionDetails").toObject().value("text"));
    return result;
  }
  result.ok = true;
  // An expression yielding undefined has no "value" member, and ValueText turns that into
  // "undefined".
  result.value = ValueText(outcome.value("result").toObject().value("value"));
  return result;
}

}  // namespace testsupport
