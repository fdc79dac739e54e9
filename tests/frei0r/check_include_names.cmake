# Every include of a project header in frei0r/ names it by its path from the source root
# ("frei0r/params.h", "keying/engine.h"), as in the other folders (tests/layers): a bare name
# would be found beside the including file, past the include paths that keep the libraries
# apart. frei0r's own header is a system header, included with <>.
#
#   cmake -DFOLDER=source-dir/frei0r -P check_include_names.cmake
set(bad)
file(GLOB_RECURSE files ${FOLDER}/*.h ${FOLDER}/*.cpp)
foreach(file IN LISTS files)
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    if(NOT line MATCHES "\"(frei0r|keying|setup)/[^\".]+(/[^\".]+)*\\.h\"")
      list(APPEND bad "${file}: ${line}")
    endif()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n" text)
  message(FATAL_ERROR "includes that do not name their header from the source root:\n${text}")
endif()
