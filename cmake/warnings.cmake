# One place for the warning set; every target of the project calls this.
function(chromakey_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wcast-align
                                           -Wnon-virtual-dtor -Wold-style-cast -Wimplicit-fallthrough)
  if(CHROMAKEY_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
