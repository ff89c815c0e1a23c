// The backend for a real module: the module maker's own programming library
// for Linux, loaded when the program starts. Every call is handed on to it
// unchanged.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "tarvoprg/backend.h"

namespace tarvoprg {

// The maker's library, found through the dynamic loader's usual search path.
inline constexpr std::string_view kMakerLibraryName = "libtarvoprg.so";

// Loads kMakerLibraryName and looks up its four operations by name. Returns
// null when the library or one of the operations is missing, with the
// loader's own message in `error`. The library stays loaded as long as the
// returned backend lives.
std::unique_ptr<Backend> LoadMakerBackend(std::string& error);

// The same for a library given by name or path.
std::unique_ptr<Backend> LoadMakerBackendFrom(const std::string& library, std::string& error);

// The message for the user when loading failed; `detail` is the error text
// that LoadMakerBackend gave back.
std::string MakerLoadErrorText(std::string_view detail);

}  // namespace tarvoprg
