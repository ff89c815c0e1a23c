// The SCPI header tree: patterns such as "[SENSe]:FREQuency:GATE:TIME" (brackets
// mark optional nodes), looked up from the current path of a program message so
// that after ';' a header continues at the level of the previous one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scpi {

class CommandTree {
 public:
  // Adds a pattern; returns its index, which find() reports.
  int add(std::string_view pattern);

  struct Match {
    int id = -1;
    // The new current path: the long forms of the nodes above the last node
    // that the header named (optional nodes it skipped included).
    std::vector<std::string> path;
  };

  // Looks `mnemonics` up below `currentPath` (below the root when `absolute`).
  std::optional<Match> find(const std::vector<std::string>& currentPath, bool absolute,
                            const std::vector<std::string>& mnemonics) const;

 private:
  struct Node {
    std::string spelling;  // "FREQuency"
    std::string longForm;  // "FREQUENCY"
    bool optional = false;
  };
  using Pattern = std::vector<Node>;

  // Index of the last pattern node that names a mnemonic when nodes[n..] match
  // mnemonics[m..] (skipping optional nodes), -1 when they do not match.
  static int MatchFrom(const Pattern& nodes, std::size_t n,
                       const std::vector<std::string>& mnemonics, std::size_t m, int lastNamed);

  std::vector<Pattern> patterns_;
};

}  // namespace scpi
