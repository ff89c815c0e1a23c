// The spectrum in the text, CSV and JSON forms of an analysis.
#include <algorithm>
#include <cmath>
#include <string>

#include "format_parts.h"
#include "numeric/text.h"
#include "stability/analysis.h"
#include "stability/noise.h"

namespace stability {

using detail::Exact;
using detail::Pad;

namespace {

// "L(f) for a carrier of 10 MHz" or nothing.
std::string CarrierText(const PowerSpectrum& s) {
  return s.carrier ? "; L(f) for a carrier of " + Number(*s.carrier, 10) + " Hz" : "";
}

}  // namespace

std::string FormatSpectrumText(const Analysis& a, std::size_t columns) {
  if (!a.psd) return {};
  const PowerSpectrum& s = *a.psd;
  std::string out =
      "\n" + detail::Wrapped("power spectral density of y: ", SpectrumMethod(s) + CarrierText(s), 2,
                             columns);
  out += "noise read off S_y(f) = h_alpha f^alpha (f in Hz):\n";
  for (const PowerLawRange& r : s.noise) {
    out += "  " + Pad(Scientific(r.low, 4), 10) + " - " + Pad(Scientific(r.high, 4), 10) + " Hz  " +
           Pad(NoiseName(r.alpha), 4) + "  slope " + Pad(numeric::General(r.slope, 3), 6) + "  h" +
           std::to_string(r.alpha) + " = " + Scientific(r.h, 4) + "  (" + std::to_string(r.bins) +
           (r.bins == 1 ? " bin)" : " bins)") + "\n";
  }
  out += "octave bands:\n";
  out += Pad("f (Hz)", 11) + Pad("S_y (1/Hz)", 13) + Pad("S_x (s^2/Hz)", 14);
  if (s.carrier) out += Pad("L(f) (dBc/Hz)", 15);
  out += Pad("bins", 7) + "  noise\n";
  for (const SpectrumBand& b : s.bands) {
    out += Pad(Scientific(b.frequency, 4), 11) + Pad(Scientific(b.sy, 4), 13) +
           Pad(Scientific(b.sx, 4), 14);
    if (s.carrier) out += Pad(numeric::General(b.lf, 4), 15);
    out += Pad(std::to_string(b.bins), 7) + "  " + NoiseName(b.alpha) + "\n";
  }
  if (s.carrier && std::any_of(s.lf.begin(), s.lf.end(), [](double l) { return l > 0; })) {
    out +=
        "note: L(f) is above 0 dBc/Hz: the phase swings by a radian or more, where\n"
        "L(f) = S_phi(f) / 2 no longer holds; read S_x(f)\n";
  }
  return out;
}

namespace detail {

std::string SpectrumCsvNotes(const PowerSpectrum& s, const std::string& prefix) {
  std::string out =
      "# " + prefix + "power spectral density of y: " + SpectrumMethod(s) + CarrierText(s) + "\n";
  for (const PowerLawRange& r : s.noise) {
    out += "# ";
    out += prefix;
    out += "noise: ";
    out += Exact(r.low, "") + "-" + Exact(r.high, "");
    out += " Hz ";
    out += NoiseName(r.alpha);
    out += " slope " + Exact(r.slope, "") + " h" + std::to_string(r.alpha) + " " + Exact(r.h, "");
    out += "\n";
  }
  return out;
}

std::string SpectrumCsvHeader(const PowerSpectrum& s) {
  return s.carrier ? "f_hz,s_y_per_hz,s_x_s2_per_hz,l_dbc_per_hz\n"
                   : "f_hz,s_y_per_hz,s_x_s2_per_hz\n";
}

std::string SpectrumCsvRows(const PowerSpectrum& s, const std::string& lead) {
  std::string out;
  for (std::size_t k = 0; k < s.frequency.size(); ++k) {
    out += lead;
    out += Exact(s.frequency[k], "");
    out += ',';
    out += Exact(s.sy[k], "");
    out += ',';
    out += Exact(s.sx[k], "");
    if (s.carrier) {
      out += ',';
      out += Exact(s.lf[k], "");
    }
    out += '\n';
  }
  return out;
}

}  // namespace detail

std::string FormatSpectrumCsv(const Analysis& a) {
  if (!a.psd) return {};
  return "\n" + detail::SpectrumCsvNotes(*a.psd, "") + detail::SpectrumCsvHeader(*a.psd) +
         detail::SpectrumCsvRows(*a.psd, "");
}

std::string FormatSpectrumJson(const Analysis& a) {
  if (!a.psd) return "null";
  const PowerSpectrum& s = *a.psd;
  const auto num = [](double v) { return Exact(v, "null"); };
  const auto list = [&num](const std::vector<double>& v) {
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + num(v[i]);
    return out + "]";
  };
  std::string out = "{\"method\":\"welch\",\"window\":\"hann\",\"overlap\":" + num(s.overlap) +
                    ",\"segment\":" + std::to_string(s.segment) +
                    ",\"segments\":" + std::to_string(s.segments) +
                    ",\"resolution_hz\":" + num(s.resolution) + ",\"edf\":" + num(s.edf) +
                    ",\"carrier_hz\":" + (s.carrier ? num(*s.carrier) : "null") + ",\"noise\":[";
  for (std::size_t i = 0; i < s.noise.size(); ++i) {
    const PowerLawRange& r = s.noise[i];
    out += std::string(i ? "," : "") + "{\"low_hz\":" + num(r.low) + ",\"high_hz\":" + num(r.high) +
           ",\"name\":\"" + NoiseName(r.alpha) + "\",\"alpha\":" + std::to_string(r.alpha) +
           ",\"slope\":" + num(r.slope) + ",\"h\":" + num(r.h) +
           ",\"bins\":" + std::to_string(r.bins) + "}";
  }
  out += "],\"bands\":[";
  for (std::size_t i = 0; i < s.bands.size(); ++i) {
    const SpectrumBand& b = s.bands[i];
    out += std::string(i ? "," : "") + "{\"f_hz\":" + num(b.frequency) + ",\"s_y\":" + num(b.sy) +
           ",\"s_x\":" + num(b.sx) + ",\"l_dbc\":" + num(b.lf) +
           ",\"bins\":" + std::to_string(b.bins) + ",\"alpha\":" + std::to_string(b.alpha) + "}";
  }
  out += "],\"f_hz\":" + list(s.frequency) + ",\"s_y\":" + list(s.sy) + ",\"s_x\":" + list(s.sx);
  out += ",\"l_dbc\":" + (s.carrier ? list(s.lf) : std::string("null"));
  return out + "}";
}

}  // namespace stability
