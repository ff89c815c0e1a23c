// The analyze command's test fixture: runs the command on files in a
// temporary folder or on text as standard input, and a few log rows.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "cli/analyze_command.h"

namespace cli_test {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

class AnalyzeCommand : public testing::Test {
 protected:
  QString Write(const QString& name, const std::string& content) {
    QString path = dir_.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content.data(), static_cast<qint64>(content.size()));
    return path;
  }
  QString Path(const QString& name) const { return dir_.filePath(name); }
  static Outcome Run(const QStringList& args, const std::string& input = {},
                     const std::locale& locale = std::locale::classic()) {
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    out.imbue(locale);
    err.imbue(locale);
    QStringList all{QStringLiteral("tarvo-freq analyze")};
    all += args;
    const int status = cli::RunAnalyze(all, in, out, err);
    return {status, out.str(), err.str()};
  }

 private:
  QTemporaryDir dir_;
};

// Case `c`'s written file holds every text of `present` and none of `absent`.
inline void ExpectTexts(const QByteArray& content, const std::vector<QByteArray>& present,
                        const std::vector<QByteArray>& absent, std::size_t c) {
  for (const QByteArray& text : present) {
    EXPECT_TRUE(content.contains(text)) << c << ": " << text.toStdString();
  }
  for (const QByteArray& text : absent) {
    EXPECT_FALSE(content.contains(text)) << c << ": " << text.toStdString();
  }
}

// The words of `text` one space apart: the prose of the text form, which
// wraps within 80 columns, whatever its line ends.
inline std::string Words(const std::string& text) {
  std::string out;
  bool space = false;
  for (const char c : text) {
    if (c == ' ' || c == '\n') {
      space = true;
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return space ? out + ' ' : out;
}

inline const std::string Header =
    "seq,time_utc,elapsed_s,gate_code,gate_s,count,frequency_hz,resolution_hz,status\n";
inline std::string Row(int seq, const std::string& rest) {
  return std::to_string(seq) + ",2026-12-16T06:01:02.123456Z," + rest + "\n";
}
inline const std::string Ok1 = Row(1, "0.011,176,0.001,12345,12345000,1000,ok");
inline const std::string Ok2 = Row(2, "0.022,176,0.001,12346,12346000,1000,ok");
inline const std::string Ok3 = Row(3, "0.033,176,0.001,12344,12344000,1000,ok");
inline const std::string JsonOk =
    "{\"seq\":1,\"time_utc\":\"t\",\"elapsed_s\":0.5,\"gate_code\":176,\"gate_s\":0.001,"
    "\"count\":5,\"frequency_hz\":5000,\"resolution_hz\":1000,\"status\":\"ok\"}\n";

inline const std::string JsonOkWithNullFrequency =
    "{\"seq\":3,\"time_utc\":\"t\",\"elapsed_s\":0.5,\"gate_code\":176,\"gate_s\":0.001,"
    "\"count\":5,\"frequency_hz\":null,\"resolution_hz\":1000,\"status\":\"ok\"}\n";

// A log at 1 MHz whose runs switch between the 1 ms and the 10 ms gate;
// Jittered: the counts off by -2 .. 2 in turn, so that the deviations are
// above zero.
class GateLog {
 public:
  GateLog& Jittered() {
    jittered_ = true;
    return *this;
  }
  GateLog& Add(int readings, bool fast) {
    for (int i = 0; i < readings; ++i) {
      t_ += fast ? 0.0011 : 0.0102;
      const int j = jittered_ ? (seq_ * 7) % 5 - 2 : 0;
      const std::string count = std::to_string((fast ? 1000 : 10000) + j);
      const std::string hz = std::to_string(1000000 + (fast ? 1000 : 100) * j);
      text_ += Row(++seq_, std::to_string(t_) + (fast ? ",176,0.001," : ",177,0.01,") + count +
                               "," + hz + (fast ? ",1000,ok" : ",100,ok"));
    }
    return *this;
  }
  GateLog& Overflow() {
    text_ += Row(++seq_, std::to_string(t_ += 0.0102) + ",177,0.01,,,100,overflow");
    return *this;
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_ = Header;
  int seq_ = 0;
  double t_ = 0;
  bool jittered_ = false;
};

}  // namespace cli_test
