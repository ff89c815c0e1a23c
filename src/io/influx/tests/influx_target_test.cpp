// Write URLs: the two server generations, and everything refused before a
// request is made (credentials on the command line above all).
#include "influx/influx_target.h"

#include <gtest/gtest.h>

namespace {

struct UrlCase {
  const char* url;
  const char* refusal;  // part of the message; nullptr: accepted
  bool v2;
};

class InfluxUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(InfluxUrl, IsAcceptedOrRefusedWithTheReason) {
  const UrlCase& c = GetParam();
  const auto parsed = influx::ParseInfluxUrl(QString::fromUtf8(c.url));
  if (c.refusal == nullptr) {
    const auto* target = std::get_if<influx::InfluxTarget>(&parsed);
    ASSERT_NE(target, nullptr) << std::get<std::string>(parsed);
    EXPECT_EQ(target->v2, c.v2);
    return;
  }
  const auto* message = std::get_if<std::string>(&parsed);
  ASSERT_NE(message, nullptr) << c.url;
  EXPECT_NE(message->find(c.refusal), std::string::npos) << *message;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, InfluxUrl,
    testing::Values(
        UrlCase{"http://127.0.0.1:8086/write?db=lab", nullptr, false},
        UrlCase{"https://tsdb.example:8086/write?db=lab&rp=week&precision=ns", nullptr, false},
        UrlCase{"http://host:8086/api/v2/write?org=lab&bucket=freq", nullptr, true},
        UrlCase{"http://host:8086/api/v2/write?orgID=0a1b&bucket=freq", nullptr, true},
        UrlCase{"http://host:8086/write", "needs ?db=", false},
        UrlCase{"http://host:8086/api/v2/write?bucket=freq", "needs ?org=", false},
        UrlCase{"http://host:8086/query?db=lab", "not a write URL", false},
        UrlCase{"ftp://host/write?db=lab", "invalid InfluxDB URL", false},
        UrlCase{"http:///write?db=lab", "no host", false},
        UrlCase{"http://user:secret@host:8086/write?db=lab", "must not hold credentials", false},
        UrlCase{"http://host:8086/write?db=lab&u=admin&p=secret", "must not hold credentials",
                false},
        UrlCase{"http://host:8086/write?db=lab&precision=s", "nanosecond", false}));

TEST(InfluxAuthorization, TokenForVersion2BasicForUserAndPassword) {
  const auto v1 = std::get<influx::InfluxTarget>(influx::ParseInfluxUrl("http://h/write?db=x"));
  const auto v2 = std::get<influx::InfluxTarget>(
      influx::ParseInfluxUrl("http://h/api/v2/write?org=o&bucket=b"));
  EXPECT_EQ(influx::AuthorizationFor(v2, "abc:def"), "Token abc:def");
  EXPECT_EQ(influx::AuthorizationFor(v1, "user:pw"), "Basic dXNlcjpwdw==");
  EXPECT_EQ(influx::AuthorizationFor(v1, "tok"), "Token tok");
  EXPECT_TRUE(influx::AuthorizationFor(v1, "").isEmpty());
  EXPECT_EQ(influx::ShownUrl(v1), "http://h/write");
}

}  // namespace
