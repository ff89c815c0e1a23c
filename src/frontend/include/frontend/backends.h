// The backends of the two driver libraries for a program's run: the
// simulated bus, or a real module's (the Linux USB backend of the channel
// library and the module maker's programming library). Installed for the
// life of the object.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "sim/sim_options.h"

namespace frontend {

class Backends {
 public:
  enum class Programmer {
    kNeeded,     // no backends without the maker's library
    kIfThere,    // without it, the channel library still works
    kNotNeeded,  // the channel library alone (listing devices)
  };

  // The simulated module set up by `sim`, or, without it, the real backends.
  // When the maker's library cannot be loaded, `problem` holds its loader's
  // sentence ("The module's programming library ... could not be loaded:
  // ..."), and with kNeeded nothing is installed and null returned.
  static std::unique_ptr<Backends> Install(const std::optional<sim::SimOptions>& sim,
                                           Programmer programmer, std::string& problem);
  ~Backends();
  Backends(const Backends&) = delete;
  Backends& operator=(const Backends&) = delete;

  bool simulated() const;

 private:
  Backends();
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace frontend
