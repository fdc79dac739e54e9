# Every include of a project header in the libraries names it by its path from the source root
# ("keying/kernels.h"): a bare name ("kernels.h") is found beside the including file, past the
# include paths that keep the libraries apart.
#
#   cmake -DROOT=source-dir -P check_include_names.cmake
set(bad)
foreach(folder plugin setup keying host tools frei0r)
  file(GLOB_RECURSE files ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      if(NOT line MATCHES "\"(plugin|setup|keying|host|tools|frei0r)/[^\".]+(/[^\".]+)*\\.h\"")
        file(RELATIVE_PATH where ${ROOT} ${file})
        list(APPEND bad "${where}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n" text)
  message(FATAL_ERROR "includes that do not name their header from the source root:\n${text}")
endif()
