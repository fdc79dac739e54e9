# Compiles a file that includes HEADER with the include path INCLUDES ('|'-separated) that a
# library's own files are compiled with, and checks the outcome: EXPECT "fails" for a header of a
# library above (it must not be found), "compiles" for one of its own or below.
#
#   cmake -DCOMPILER=c++ -DINCLUDES=a|b -DHEADER=plugin/host_interface.h -DEXPECT=fails
#         -DWORK=dir -P check_include.cmake
string(REPLACE "|" ";" dirs "${INCLUDES}")
set(flags)
foreach(dir IN LISTS dirs)
  list(APPEND flags "-I${dir}")
endforeach()
string(MAKE_C_IDENTIFIER "${HEADER}" name)
set(probe ${WORK}/${name}.cpp)
file(WRITE ${probe} "#include \"${HEADER}\"\n")
execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only ${flags} ${probe}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(EXPECT STREQUAL "compiles" AND NOT result EQUAL 0)
  message(FATAL_ERROR "${HEADER} should compile here and does not:\n${output}")
elseif(EXPECT STREQUAL "fails")
  if(result EQUAL 0)
    message(FATAL_ERROR "${HEADER} is reachable from a library below it")
  endif()
  # Refused for the right reason: the header is not found, not some other error.
  string(FIND "${output}" "${HEADER}" named)
  if(named EQUAL -1 OR NOT output MATCHES "No such file|not found|cannot open")
    message(FATAL_ERROR "${HEADER} failed for another reason than not being found:\n${output}")
  endif()
endif()
