#include "aggregate.h"

#include <algorithm>
#include <cmath>

namespace monitor::detail {

namespace {

double Earlier(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}

double Later(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

}  // namespace

void Aggregate::AddBad(double t) {
  ++bad;
  badFirst = Earlier(badFirst, t);
  badLast = Later(badLast, t);
}

void Aggregate::Merge(const Aggregate& o) {
  bad += o.bad;
  badFirst = Earlier(badFirst, o.badFirst);
  badLast = Later(badLast, o.badLast);
  ok.merge(o.ok);
}

double Aggregate::First() const {
  return Earlier(OkFirst(), badFirst);
}

double Aggregate::Last() const {
  return Later(OkLast(), badLast);
}

}  // namespace monitor::detail
