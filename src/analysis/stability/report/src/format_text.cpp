// The text form of an analysis: the summary, the method and the tables.
#include <algorithm>
#include <span>
#include <string>
#include <string_view>

#include "format_parts.h"
#include "stability/analysis.h"

namespace stability {

using detail::Count;
using detail::Pad;
using detail::Wrapped;

namespace detail {

std::string Wrapped(const std::string& head, std::string_view text, std::size_t indent,
                    std::size_t columns) {
  if (columns == 0) return head + std::string(text) + "\n";
  std::string out = head;
  std::size_t column = head.size();
  bool lineEmpty = true;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find(' '), text.size());
    const std::string_view word = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (word.empty()) continue;
    if (!lineEmpty && column + 1 + word.size() > columns) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
      lineEmpty = true;
    }
    if (!lineEmpty) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    lineEmpty = false;
  }
  return out + "\n";
}

}  // namespace detail

namespace {

// "WFM (lag-1 ACF)".
std::string NoiseText(const NoiseEstimate& noise) {
  return std::string(NoiseName(noise.alpha)) + " (" + NoiseMethodName(noise.method) + ")";
}

// The table of the deviations `kinds`: tau, m, then sigma, terms and the
// interval of each, then the noise; how the noise was told goes on a line
// of its own, indented, where the row would be longer than `columns`.
std::string TableText(const Analysis& a, std::span<const Kind> kinds, std::size_t columns) {
  std::string head1 = Pad("", 19);
  std::string head2 = Pad("tau (s)", 11) + Pad("m", 8);
  for (const Kind kind : kinds) {
    head1 += "  " + Pad(KindName(kind), 10) + Pad("", 8) + Pad("68 % low", 11) + Pad("high", 11);
    head2 += "  " + Pad("sigma", 10) + Pad("n", 8) + Pad("", 22);
  }
  head2 += "  noise";
  std::string out = head1 + "\n" + head2 + "\n";
  for (const TauRow& row : a.table) {
    if (std::none_of(row.points.begin(), row.points.end(),
                     [](const Point& p) { return p.shown; })) {
      continue;  // few terms everywhere: in the CSV and JSON forms only
    }
    std::string line = Pad(Scientific(row.tau, 4), 11) + Pad(Count(row.m), 8);
    for (const Kind kind : kinds) {
      const Point& p = row.points[KindIndex(kind)];
      if (!p.shown) {
        line += "  " + Pad("-", 10) + Pad("", 30);
        continue;
      }
      line += "  " + Pad(Scientific(p.deviation.sigma, 4), 10) + Pad(Count(p.deviation.terms), 8) +
              Pad(Scientific(p.interval.low, 4), 11) + Pad(Scientific(p.interval.high, 4), 11);
    }
    const std::string noise = NoiseText(row.noise);
    const std::size_t how = noise.find(" (");
    if (columns > 0 && line.size() + 2 + noise.size() > columns && how != std::string::npos) {
      line += "  " + noise.substr(0, how) + "\n" + std::string(SummaryIndent, ' ') +
              noise.substr(how + 1);
    } else {
      line += "  " + noise;
    }
    out += line + "\n";
  }
  return out;
}

}  // namespace

std::string FormatText(const Analysis& a, std::size_t columns, TableLayout tables) {
  std::string out;
  for (const detail::Line& line : detail::SummaryLines(a)) {
    const std::string key = std::string(line.key) + ":";
    out += Wrapped(key + std::string(SummaryIndent - key.size(), ' '), line.value, SummaryIndent,
                   columns);
  }
  out += "\n";
  out += Wrapped({}, IntervalMethod(a.givenNoise) + "; taus " + SpacingName(a.spacing), 2, columns);
  out += "n: terms averaged; '-': fewer than " + Count(MinTerms) + " terms\n";
  // Within `columns`: a table for as many deviations as fit (one at least),
  // a blank line between them.
  constexpr std::size_t Fixed = 19 + 2 + 4;  // tau, m; the noise's name ("RWFM")
  constexpr std::size_t PerKind = 42;
  const bool whole = columns == 0 || tables == TableLayout::Whole;
  const std::size_t fit =
      whole ? a.kinds.size() : std::max<std::size_t>(1, (columns - Fixed) / PerKind);
  const std::span<const Kind> kinds(a.kinds);
  for (std::size_t k = 0; k < kinds.size(); k += fit) {
    if (k > 0) out += "\n";
    out += TableText(a, kinds.subspan(k, std::min(fit, kinds.size() - k)), whole ? 0 : columns);
  }
  return out + FormatSpectrumText(a, columns);
}

std::string FormatText(const Analysis& a, std::span<const GateAnalysis> others, std::size_t columns,
                       TableLayout tables) {
  std::string out = FormatText(a, columns, tables);
  for (const GateAnalysis& other : others) {
    out += "\n";
    out += other.result.ok()
               ? FormatText(other.result.analysis, columns, tables)
               : Wrapped("gate " + Number(other.gate, 6) + " s: ", other.result.error, 2, columns);
  }
  return out;
}

}  // namespace stability
