// Why a module's session could not start, in the words every program uses
// after "cannot start: ".
#pragma once

#include <string>

#include "engine/session.h"

namespace frontend {

// The reason for `failure` (empty for none). `configurationFile`: the FPGA
// configuration file tried; `chosenBy`: where the user chooses another
// ("--rbf"; empty: not said); `serial`: the serial number the module was
// asked for ("": the first one found).
std::string StartFailureText(engine::StartFailure failure, const std::string& configurationFile,
                             const std::string& serial, const std::string& chosenBy = {});

// The maker's library could not be loaded: its loader's sentence as a reason.
std::string ProgrammerMissingText(const std::string& loaderSentence);

}  // namespace frontend
