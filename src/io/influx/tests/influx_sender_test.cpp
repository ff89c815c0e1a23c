// The sender against a small scripted HTTP server: answers of 5xx are
// retried and the lines arrive once each, in order, through memory and the
// spool; no answer stops the sending (a malformed batch is dropped and
// counted, a lasting refusal keeps the lines on disk); a server that never
// answers leaves the lines in the spool, oldest first, the cap counted; the
// spool an earlier sender left goes first.
#include "influx/influx_sender.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <ostream>
#include <thread>

namespace {

std::string Gunzip(const QByteArray& packed) {
  z_stream stream{};
  inflateInit2(&stream, 15 + 16);
  std::string out(1 << 20, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  inflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return out;
}

// A loopback port that was free a moment ago and has nothing listening on it.
quint16 ClosedPort() {
  QTcpServer closed;
  closed.listen(QHostAddress::LocalHost, 0);
  return closed.serverPort();
}

// Answers each write with the next status of its script (the last one for
// ever after) and keeps the bodies it accepted (2xx), unpacked. It runs in a
// thread of its own, so that the test may wait in the sender's finish().
class ScriptedServer {
 public:
  explicit ScriptedServer(std::deque<int> statuses) : statuses_(std::move(statuses)) {
    home_->moveToThread(&thread_);
    thread_.start();
    QMetaObject::invokeMethod(
        home_,
        [this] {
          auto* server = new QTcpServer(home_);
          server->listen(QHostAddress::LocalHost, 0);
          port_ = server->serverPort();
          QObject::connect(server, &QTcpServer::newConnection, server, [this, server] {
            while (QTcpSocket* socket = server->nextPendingConnection()) {
              QObject::connect(socket, &QTcpSocket::readyRead, socket,
                               [this, socket] { serve(*socket); });
            }
          });
        },
        Qt::BlockingQueuedConnection);
  }
  ~ScriptedServer() {
    QMetaObject::invokeMethod(
        home_, [this] { delete home_; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }
  QString url() const { return QStringLiteral("http://127.0.0.1:%1/write?db=lab").arg(port_); }
  std::string accepted() {
    const std::lock_guard lock(mutex_);
    return accepted_;
  }
  int requests() {
    const std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve(QTcpSocket& socket) {
    QByteArray& buffer = buffers_[&socket];
    buffer += socket.readAll();
    for (;;) {
      const qsizetype end = buffer.indexOf("\r\n\r\n");
      if (end < 0) return;
      const QByteArray head = buffer.left(end).toLower();
      const qsizetype at = head.indexOf("content-length:");
      const qsizetype length =
          at < 0 ? 0 : head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
      if (buffer.size() < end + 4 + length) return;
      const QByteArray body = buffer.mid(end + 4, length);
      buffer.remove(0, end + 4 + length);
      const int status = statuses_.size() > 1 ? statuses_.front() : statuses_.back();
      if (statuses_.size() > 1) statuses_.pop_front();
      {
        const std::lock_guard lock(mutex_);
        ++requests_;
        if (status / 100 == 2 && !body.isEmpty()) accepted_ += Gunzip(body);
      }
      const QByteArray text = status == 400 ? R"({"error":"unable to parse 'x'"})" : "";
      socket.write("HTTP/1.1 " + QByteArray::number(status) +
                   " X\r\nContent-Type: application/json\r\nContent-Length: " +
                   QByteArray::number(text.size()) + "\r\n\r\n" + text);
    }
  }
  std::deque<int> statuses_;
  QThread thread_;
  QObject* home_ = new QObject;
  quint16 port_ = 0;
  std::map<QTcpSocket*, QByteArray> buffers_;
  std::mutex mutex_;
  std::string accepted_;
  int requests_ = 0;
};

influx::SenderSettings Settings(const QString& url, const QTemporaryDir& dir) {
  influx::SenderSettings s;
  s.target = std::get<influx::InfluxTarget>(influx::ParseInfluxUrl(url));
  s.batchLines = 2;
  s.memoryLines = 4;
  s.spoolFolder = dir.filePath(QStringLiteral("spool/run")).toStdString();
  s.firstRetry = std::chrono::milliseconds(1);
  s.longestRetry = std::chrono::milliseconds(4);
  return s;
}

std::string Lines(int n) {
  std::string text;
  for (int i = 0; i < n; ++i)
    text += "frequency count=" + std::to_string(i) + "i " + std::to_string(i) + "\n";
  return text;
}

void Push(influx::InfluxSender& sender, const std::string& text) {
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t end = text.find('\n', from) + 1;
    sender.push(std::string_view(text).substr(from, end - from));
    from = end;
  }
}

struct App {
  int argc = 1;
  char name[8] = "test";
  char* argv[2] = {name, nullptr};
  QCoreApplication app{argc, argv};
};

TEST(InfluxSender, RetriesAfter5xxAndDeliversEveryLineOnceInOrder) {
  App app;
  QTemporaryDir dir;
  ScriptedServer server({503, 503, 500, 503, 204});
  influx::InfluxSender sender(Settings(server.url(), dir));
  const std::string text = Lines(20);
  Push(sender, text);
  const influx::SenderCounts counts = sender.finish(std::chrono::milliseconds(20000));
  EXPECT_EQ(server.accepted(), text);
  EXPECT_EQ(counts.sent, 20u);
  EXPECT_GT(counts.spooled, 0u) << "more than the 4 lines memory holds waited";
  EXPECT_EQ(counts.queued, 0u);
  EXPECT_EQ(counts.dropped, 0u);
  EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("spool/run"))).exists()) << "an empty spool goes";
  const std::vector<std::string> notes = sender.takeNotes();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_NE(notes[0].find("HTTP 503"), std::string::npos) << notes[0];
  EXPECT_NE(notes[1].find("takes readings again"), std::string::npos) << notes[1];
}

// The notes of `sender` until one holds `text` (or 20 s pass: a failure).
std::string NotesUntil(influx::InfluxSender& sender, const std::string& text) {
  std::string notes;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (notes.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    for (const std::string& note : sender.takeNotes()) notes += note + "\n";
    std::this_thread::yield();
  }
  return notes;
}

struct Refusal {
  const char* name;
  std::deque<int> script;  // the server's answers
  const char* note;        // what the sender says (once)
  uint64_t sent, queued, dropped;
  bool clears = false;  // the refusal ends: the sender says the server takes lines again
};

void PrintTo(const Refusal& r, std::ostream* out) {
  *out << r.name;
}

class InfluxSenderRefusal : public testing::TestWithParam<Refusal> {};

// Nothing the server answers stops the sending or loses a line unsaid: the
// lines of a malformed batch are counted dropped and the next batches go
// on; a lasting refusal keeps them on disk until the server takes them.
TEST_P(InfluxSenderRefusal, KeepsTheLinesOrCountsThem) {
  const Refusal& c = GetParam();
  App app;
  QTemporaryDir dir;
  ScriptedServer server(c.script);
  influx::InfluxSender sender(Settings(server.url(), dir));
  Push(sender, Lines(3));  // two batches: 2 lines and 1
  std::string notes = NotesUntil(sender, c.clears ? "takes readings again" : c.note);
  const influx::SenderCounts counts = sender.finish(std::chrono::milliseconds(20000));
  for (const std::string& note : sender.takeNotes()) notes += note + "\n";
  EXPECT_NE(notes.find(c.note), std::string::npos) << notes;
  EXPECT_EQ(notes.find(c.note), notes.rfind(c.note)) << "said once: " << notes;
  EXPECT_EQ(counts.sent, c.sent);
  EXPECT_EQ(counts.queued, c.queued) << "kept on disk";
  EXPECT_EQ(counts.dropped, c.dropped);
  EXPECT_EQ(counts.complete(), c.queued + c.dropped == 0);
  EXPECT_EQ(sender.refused().has_value(), c.queued > 0);
}

// A refusal that ends and comes again (a database dropped twice) is said
// each time, so that the last word about the server is not "takes again".
TEST(InfluxSender, ARefusalAfterARecoveryIsSaidAgain) {
  App app;
  QTemporaryDir dir;
  ScriptedServer server({404, 204, 404, 204});
  influx::InfluxSender sender(Settings(server.url(), dir));
  Push(sender, Lines(3));  // two batches: 2 lines and 1
  // Each recovery is said: wait for the first, then the second.
  std::string notes = NotesUntil(sender, "takes readings again");
  notes += NotesUntil(sender, "takes readings again");
  const influx::SenderCounts counts = sender.finish(std::chrono::milliseconds(20000));
  for (const std::string& note : sender.takeNotes()) notes += note + "\n";
  const std::string refused = "refuses the readings (HTTP 404";
  const std::size_t first = notes.find(refused);
  ASSERT_NE(first, std::string::npos) << notes;
  EXPECT_NE(notes.find(refused, first + 1), std::string::npos) << "said again: " << notes;
  EXPECT_EQ(counts.sent, 3u);
  EXPECT_TRUE(counts.complete());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, InfluxSenderRefusal,
    testing::Values(
        Refusal{
            "malformed", {400, 204}, "rejected 2 lines (HTTP 400: unable to parse 'x')", 1, 0, 2},
        Refusal{"no database, then made",
                {404, 404, 404, 204},
                "refuses the readings (HTTP 404",
                3,
                0,
                0,
                true},
        Refusal{"login", {401}, "refuses the readings (HTTP 401", 0, 3, 0},
        Refusal{"no InfluxDB", {200}, "HTTP 200, not InfluxDB's 204", 0, 3, 0},
        Refusal{"rejected for ever", {400}, "rejected 2 lines", 0, 0, 3}),
    [](const testing::TestParamInfo<Refusal>& info) {
      std::string name = info.param.name;
      std::replace_if(
          name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
      return name;
    });

TEST(InfluxSender, ClassifiesEachAnswer) {
  using Kind = influx::WriteAnswer::Kind;
  struct Case {
    int status;
    bool tls;
    const char* error;
    bool headers, strict;
    Kind kind;
  };
  for (const Case& c : std::initializer_list<Case>{
           {204, false, "", true, true, Kind::Accepted},
           {204, false, "", false, true, Kind::Refused},  // not InfluxDB's own answer
           {204, false, "", false, false, Kind::Accepted},
           {200, false, "", true, false, Kind::Refused},
           {0, false, "", false, false, Kind::Retry},  // no server, a time-out
           {0, true, "", false, true, Kind::Refused},  // https to an http server
           {503, false, "", true, false, Kind::Retry},
           {500, false, "timeout", true, false, Kind::Retry},
           {500, false, "retention policy not found: x", true, false, Kind::Refused},
           {429, false, "", true, false, Kind::Retry},
           {404, false, "database not found: \"lab\"", true, false, Kind::Refused},
           {401, false, "", true, false, Kind::Refused},
           {403, false, "", true, false, Kind::Refused},
           {400, false, "partial write", true, false, Kind::Rejected},
           {413, false, "", true, false, Kind::Rejected},
           {400, false, "", true, true, Kind::Refused},
       }) {
    EXPECT_EQ(influx::Classify(c.status, c.tls, c.error, c.headers, c.strict), c.kind)
        << c.status << " " << c.error << " strict " << c.strict;
  }
}

TEST(InfluxSender, WithoutAServerTheLinesStayInTheSpoolOldestFirstUpToTheCap) {
  App app;
  QTemporaryDir dir;
  const quint16 port = ClosedPort();
  influx::SenderSettings s =
      Settings(QStringLiteral("http://127.0.0.1:%1/write?db=lab").arg(port), dir);
  const std::string text = Lines(20);  // 10 batches of 2 lines
  s.spoolMaxBytes = Lines(10).size();  // room for the first 10 lines
  influx::InfluxSender sender(s);
  Push(sender, text);
  const influx::SenderCounts counts = sender.finish(std::chrono::milliseconds(0));
  EXPECT_EQ(counts.sent, 0u);
  EXPECT_EQ(counts.queued + counts.dropped, 20u);
  EXPECT_GT(counts.dropped, 0u);
  std::string kept;
  const QDir spool(dir.filePath(QStringLiteral("spool/run")));
  for (const QString& name : spool.entryList({QStringLiteral("*.lp")}, QDir::Files, QDir::Name)) {
    QFile file(spool.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    kept += file.readAll().toStdString();
  }
  EXPECT_EQ(kept, text.substr(0, kept.size())) << "the oldest lines are kept, in order";
  EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), static_cast<long>(counts.queued));
}

TEST(InfluxSender, LinesBeyondTheHandoffAreDroppedCountedAndSaidOnce) {
  App app;
  QTemporaryDir dir;
  ScriptedServer server({204});
  influx::SenderSettings s = Settings(server.url(), dir);
  s.batchLines = 100;
  s.batchTime = std::chrono::hours(1);  // nothing is cut before finish()
  s.handoffLines = 3;
  influx::InfluxSender sender(s);
  Push(sender, Lines(10));
  const influx::SenderCounts counts = sender.finish(std::chrono::milliseconds(20000));
  EXPECT_EQ(server.accepted(), Lines(3));
  EXPECT_EQ(counts.sent, 3u);
  EXPECT_EQ(counts.dropped, 7u);
  EXPECT_FALSE(counts.complete());
  const std::vector<std::string> notes = sender.takeNotes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("fell behind"), std::string::npos) << notes[0];
}

TEST(InfluxSender, AnEarlierSendersSpoolGoesFirstInOrder) {
  App app;
  QTemporaryDir dir;
  const quint16 port = ClosedPort();
  const std::string earlier = Lines(7);
  {
    influx::InfluxSender away(
        Settings(QStringLiteral("http://127.0.0.1:%1/write?db=lab").arg(port), dir));
    Push(away, earlier);
    ASSERT_EQ(away.finish(std::chrono::milliseconds(0)).queued, 7u);
  }
  ScriptedServer server({204});
  influx::SenderSettings s = Settings(server.url(), dir);
  s.backlogFolders = {s.spoolFolder};  // the folder was for the same target
  s.spoolFolder = dir.filePath(QStringLiteral("spool/run2")).toStdString();
  influx::InfluxSender sender(s);
  std::string later;
  for (int i = 0; i < 5; ++i)
    later += "later n=" + std::to_string(i) + "i " + std::to_string(i) + "\n";
  Push(sender, later);
  const influx::SenderCounts counts = sender.finish(std::chrono::milliseconds(20000));
  EXPECT_EQ(server.accepted(), earlier + later);
  EXPECT_EQ(counts.resent, 7u);
  EXPECT_EQ(counts.sent, 5u);
  EXPECT_TRUE(counts.complete());
  EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("spool/run"))).exists()) << "sent, so gone";
}

}  // namespace
