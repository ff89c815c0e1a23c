/*
 * Stores each header pattern as a list of nodes and resolves headers against them in the order
 * they were added. find() first compares the current path with a pattern's leading nodes, then
 * MatchFrom() aligns the mnemonics with the rest. Paths hold long forms, so a header sent in short
 * form leads to the same path.
 */
#include "scpi/command_tree.h"

#include <cctype>

#include "scpi/parser.h"

namespace scpi {

int CommandTree::add(std::string_view pattern) {
  Pattern nodes;
  std::size_t pos = 0;
  // The <= lets the last part through; after it pos is size + 1, which ends the loop.
  while (pos <= pattern.size()) {
    std::size_t end = pattern.find(':', pos);
    if (end == std::string_view::npos) end = pattern.size();
    std::string_view part = pattern.substr(pos, end - pos);
    Node node;
    if (part.size() >= 2 && part.front() == '[' && part.back() == ']') {
      node.optional = true;
      part = part.substr(1, part.size() - 2);
    }
    node.spelling = std::string(part);
    for (const char c : part) {
      node.longForm += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    nodes.push_back(std::move(node));
    pos = end + 1;
  }
  patterns_.push_back(std::move(nodes));
  return static_cast<int>(patterns_.size()) - 1;
}

int CommandTree::MatchFrom(const Pattern& nodes, std::size_t n,
                           const std::vector<std::string>& mnemonics, std::size_t m,
                           int lastNamed) {
  if (m == mnemonics.size()) {
    // The header is used up, so it matches only if each node left over may be omitted.
    for (std::size_t i = n; i < nodes.size(); ++i) {
      if (!nodes[i].optional) return -1;
    }
    return lastNamed;
  }
  if (n == nodes.size()) return -1;
  if (MnemonicMatches(nodes[n].spelling, mnemonics[m])) {
    const int found = MatchFrom(nodes, n + 1, mnemonics, m + 1, static_cast<int>(n));
    if (found >= 0) return found;
  }
  // Skipping keeps m and lastNamed. For "[SENSe]:FREQuency:GATE:TIME" and FREQ, GATE, TIME, node 0
  // is skipped and the result is 3, so find() returns the path SENSE, FREQUENCY, GATE.
  if (nodes[n].optional) return MatchFrom(nodes, n + 1, mnemonics, m, lastNamed);
  return -1;
}

std::optional<CommandTree::Match> CommandTree::find(
    const std::vector<std::string>& currentPath, bool absolute,
    const std::vector<std::string>& mnemonics) const {
  if (mnemonics.empty()) return std::nullopt;
  const std::size_t depth = absolute ? 0 : currentPath.size();
  for (std::size_t id = 0; id < patterns_.size(); ++id) {
    const Pattern& nodes = patterns_[id];
    // Keeps the comparison with currentPath below within the pattern's nodes.
    if (nodes.size() < depth) continue;
    bool below = true;
    for (std::size_t i = 0; i < depth && below; ++i) below = nodes[i].longForm == currentPath[i];
    if (!below) continue;
    // The first pattern that matches wins, so the order of add() calls decides between overlapping
    // patterns.
    const int last = MatchFrom(nodes, depth, mnemonics, 0, -1);
    if (last < 0) continue;
    Match match{static_cast<int>(id), {}};
    for (int i = 0; i < last; ++i)
      match.path.push_back(nodes[static_cast<std::size_t>(i)].longForm);
    return match;
  }
  return std::nullopt;
}

}  // namespace scpi
