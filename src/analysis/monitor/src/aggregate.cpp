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

void Aggregate::AddOk(double t, double d) {
  Aggregate one;
  one.count = 1;
  one.okFirst = one.okLast = t;
  one.min = one.max = d;
  one.meanT = t;
  one.meanD = d;
  Merge(one);
}

void Aggregate::AddBad(double t) {
  ++bad;
  badFirst = Earlier(badFirst, t);
  badLast = Later(badLast, t);
}

void Aggregate::Merge(const Aggregate& o) {
  bad += o.bad;
  badFirst = Earlier(badFirst, o.badFirst);
  badLast = Later(badLast, o.badLast);
  if (o.count == 0) return;
  if (count == 0) {
    const uint32_t keep = bad;
    const double bf = badFirst, bl = badLast;
    *this = o;
    bad = keep;
    badFirst = bf;
    badLast = bl;
    return;
  }
  const double na = count, nb = o.count, n = na + nb;
  const double dt = o.meanT - meanT;
  const double dd = o.meanD - meanD;
  const double w = na * nb / n;
  m2 += o.m2 + dd * dd * w;
  ctt += o.ctt + dt * dt * w;
  ctd += o.ctd + dt * dd * w;
  meanT += dt * nb / n;
  meanD += dd * nb / n;
  min = std::min(min, o.min);
  max = std::max(max, o.max);
  okFirst = std::min(okFirst, o.okFirst);
  okLast = std::max(okLast, o.okLast);
  count += o.count;
}

double Aggregate::First() const {
  return Earlier(okFirst, badFirst);
}

double Aggregate::Last() const {
  return Later(okLast, badLast);
}

}  // namespace monitor::detail
