# The libraries point one way: interface, engine, module (and other front ends), stand-in host and
# tools. A library's headers are reachable only through the libraries it links, so that an include
# that points up does not compile.

# Writes a forwarding header for each header into view, and removes those no longer listed.
function(chromakey_header_view target view)
  foreach(header IN LISTS ARGN)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${header})
      message(FATAL_ERROR "${target}: no header ${header}")
    endif()
    # Written only when its text changes, so that a new configure rebuilds nothing.
    file(CONFIGURE OUTPUT ${view}/${header}
         CONTENT "#pragma once\n#include \"${PROJECT_SOURCE_DIR}/${header}\"\n")
  endforeach()
  # A header taken off the list is no longer reachable.
  file(GLOB_RECURSE present RELATIVE ${view} ${view}/*)
  foreach(header IN LISTS present)
    if(NOT header IN_LIST ARGN)
      file(REMOVE ${view}/${header})
    endif()
  endforeach()
endfunction()

# chromakey_headers(<target> <header>...) gives the target the headers, named from the source
# root as every include names them ("keying/kernels.h"). Each is reached through a forwarding
# header in the build tree's include/<target>/, which the target and whatever links it have on
# their include path; the source root itself is on no library's include path.
function(chromakey_headers target)
  set(view ${CMAKE_BINARY_DIR}/include/${target})
  chromakey_header_view(${target} ${view} ${ARGN})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${view})
  else()
    target_include_directories(${target} PUBLIC ${view})
  endif()
endfunction()

# chromakey_internal_headers(<target> <header>...) gives the target's own sources headers that
# nothing linking it reaches, named the same way, from the build tree's include-internal/<target>/.
function(chromakey_internal_headers target)
  set(view ${CMAKE_BINARY_DIR}/include-internal/${target})
  chromakey_header_view(${target} ${view} ${ARGN})
  target_include_directories(${target} PRIVATE ${view})
endfunction()
