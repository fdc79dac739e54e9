# One place for the warning set; every target of the project calls this. The flags are for C++
# sources only (a target may also hold assembler or resource-script sources).
function(chromakey_warnings target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wshadow -Wcast-align -Wnon-virtual-dtor
                              -Wold-style-cast -Wimplicit-fallthrough>)
  if(CHROMAKEY_WERROR)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Werror>)
  endif()
endfunction()
