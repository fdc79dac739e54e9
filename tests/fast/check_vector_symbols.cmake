# Each vector file is compiled for its own instruction set. A symbol the linker may merge with a
# copy from another file (an inline function, a template instance, an inline variable) could put
# that file's instructions where the processor lacks them; so the only symbols such a file may
# define for others are its kernel sets. Run with -DNM=... -DOBJECTS=...
execute_process(COMMAND ${NM} -C --defined-only ${OBJECTS} OUTPUT_VARIABLE symbols
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} ${OBJECTS} failed")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) (.*)$")
    continue()
  endif()
  set(kind "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  if(kind MATCHES "^[a-z]$" AND NOT kind MATCHES "^[uvw]$")
    continue()  # local to the file
  endif()
  # The sets, AddressSanitizer's marker of each, and the exception personality's reference.
  if(name STREQUAL "DW.ref.__gxx_personality_v0" OR
     (kind MATCHES "^[DRB]$" AND name MATCHES "^(__odr_asan\\.)?k[A-Za-z0-9]+Kernels$"))
    continue()
  endif()
  message(FATAL_ERROR "${OBJECTS} defines ${kind} ${name} for other files")
endforeach()
