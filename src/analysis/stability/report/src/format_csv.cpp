// The CSV form of an analysis: the summary as comment lines, then a table;
// for several gates, one table of them all.
#include <span>
#include <string>
#include <vector>

#include "format_parts.h"
#include "stability/analysis.h"

namespace stability {

using detail::Count;
using detail::Exact;

namespace {

// Writes an analysis as CSV: the summary and method as "#" lines, a header, one row per tau, then
// any spectra. With no other gates FormatCsv joins these parts directly; otherwise it takes the
// gates from InGateOrder and collects their rows apart, so that all comments come before one
// shared table. MethodAndHeader and Rows walk `kinds` in the same order and must agree on the
// columns. The shared header comes from the shown analysis, so the other gates need the same
// kinds.
std::string SummaryComments(const Analysis& a) {
  std::string out;
  for (const detail::Line& line : detail::SummaryLines(a))
    out += "# " + std::string(line.key) + ": " + line.value + "\n";
  return out;
}

// What the intervals are and what _few_terms says, then the header.
std::string MethodAndHeader(const Analysis& a, const char* lead) {
  std::string out = "# " + IntervalMethod(a.givenNoise) + "\n";
  out += "# every tau with a term; _few_terms is 1 where a deviation has fewer than " +
         Count(MinTerms) + " terms\n";
  out += lead;
  out += "tau_s,m";
  for (const Kind kind : a.kinds) {
    const std::string k = KindKey(kind);
    // Six columns per kind, the empty suffix being the deviation itself. Rows fills its cells in
    // this order, so a change here needs one there.
    for (const char* column : {"", "_terms", "_edf", "_low", "_high", "_few_terms"}) {
      out += "," + k + column;
    }
  }
  return out + ",noise,noise_alpha,noise_method\n";
}

// One row per tau, each after the cell `lead` (empty, or the gate and ',').
std::string Rows(const Analysis& a, const std::string& lead) {
  std::string out;
  for (const TauRow& row : a.table) {
    out += lead;
    out += Exact(row.tau, "") + "," + Count(row.m);
    for (const Kind kind : a.kinds) {
      // `points` is indexed by KindIndex, not by the position of the kind in `kinds`.
      const Point& p = row.points[KindIndex(kind)];
      if (p.deviation.terms == 0) {
        // Six commas for six empty cells keep the noise columns in line.
        out += ",,,,,,";
        continue;
      }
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
    out += ',';
    out += std::to_string(row.noise.alpha);
    out += ',';
    out += NoiseMethodName(row.noise.method);
    out += "\n";
  }
  return out;
}

// The spectra of the gates that have one: one table, gate_s first.
std::string SpectraCsv(const std::vector<detail::Gate>& gates) {
  std::string notes;
  std::string rows;
  const PowerSpectrum* any = nullptr;
  for (const detail::Gate& g : gates) {
    if (g.analysis == nullptr || !g.analysis->psd) continue;
    // Doubles as the sign that a spectrum was found; the header below is taken from the last one.
    any = &*g.analysis->psd;
    notes += detail::SpectrumCsvNotes(*any, "gate_s = " + Exact(g.seconds, "") + ": ");
    rows += detail::SpectrumCsvRows(*any, Exact(g.seconds, "") + ",");
  }
  // Without a spectrum not even the blank separating line is written.
  if (any == nullptr) return {};
  return "\n" + notes + "gate_s," + detail::SpectrumCsvHeader(*any) + rows;
}

}  // namespace

std::string FormatCsv(const Analysis& a, std::span<const GateAnalysis> others) {
  if (others.empty())
    return SummaryComments(a) + MethodAndHeader(a, "") + Rows(a, "") + FormatSpectrumCsv(a);
  const std::vector<detail::Gate> gates = detail::InGateOrder(a, others);
  std::string out = "# gates:";
  for (std::size_t i = 0; i < gates.size(); ++i) {
    out += (i ? ", " : " ") + Number(gates[i].seconds, 6);
  }
  out += " s; the record at each in one table, gate_s its first column (--gate G for one alone)\n";
  std::string rows;
  for (const detail::Gate& g : gates) {
    // A gate that failed leaves its error as a comment and adds no rows.
    if (g.analysis == nullptr) {
      out += "# gate_s = " + Exact(g.seconds, "") + ": " + *g.error + "\n";
      continue;
    }
    out += "# gate_s = " + Exact(g.seconds, "") + "\n" + SummaryComments(*g.analysis);
    rows += Rows(*g.analysis, Exact(g.seconds, "") + ",");
  }
  return out + MethodAndHeader(a, "gate_s,") + rows + SpectraCsv(gates);
}

}  // namespace stability
