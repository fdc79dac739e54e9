// keyhost --version: its version and the libraries it reads and writes files with.
#pragma once

#include <string>

namespace keyhost {

std::string VersionText();

}  // namespace keyhost
