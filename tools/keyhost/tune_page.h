// The page keyhost tune serves: tune_page/page.html with its style sheet and script put in
// place, made into a text of the program by the build (tools/keyhost/CMakeLists.txt).
#pragma once

namespace keyhost {

extern const char kTunePage[];

}  // namespace keyhost
