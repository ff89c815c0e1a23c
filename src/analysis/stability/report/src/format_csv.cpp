// The CSV form of an analysis: the summary as comment lines, then a table.
#include <string>

#include "format_parts.h"
#include "stability/analysis.h"

namespace stability {

using detail::Count;
using detail::Exact;

std::string FormatCsv(const Analysis& a) {
  std::string out;
  for (const detail::Line& line : detail::SummaryLines(a))
    out += "# " + std::string(line.key) + ": " + line.value + "\n";
  out += "# " + IntervalMethod(a.givenNoise) + "\n";
  out += "# every tau with a term; _few_terms is 1 where a deviation has fewer than " +
         Count(MinTerms) + " terms\n";
  out += "tau_s,m";
  for (const Kind kind : a.kinds) {
    const std::string k = KindKey(kind);
    for (const char* column : {"", "_terms", "_edf", "_low", "_high", "_few_terms"}) {
      out += "," + k + column;
    }
  }
  out += ",noise,noise_alpha,noise_method\n";
  for (const TauRow& row : a.table) {
    out += Exact(row.tau, "") + "," + Count(row.m);
    for (const Kind kind : a.kinds) {
      const Point& p = row.points[KindIndex(kind)];
      if (p.deviation.terms == 0) {
        out += ",,,,,,";
        continue;
      }
      // Appended one cell at a time (GCC 12 at -O3 warns, -Wrestrict, on the chain).
      for (const std::string& cell :
           {Exact(p.deviation.sigma, ""), Count(p.deviation.terms), Exact(p.edf, ""),
            Exact(p.interval.low, ""), Exact(p.interval.high, ""),
            std::string(p.FewTerms() ? "1" : "0")}) {
        out += ',';
        out += cell;
      }
    }
    out += ',';
    out += NoiseName(row.noise.alpha);
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on a chain of
    // + over strings at -O3.
    out += ',';
    out += std::to_string(row.noise.alpha);
    out += ',';
    out += NoiseMethodName(row.noise.method);
    out += "\n";
  }
  return out + FormatSpectrumCsv(a);
}

}  // namespace stability
