# The .pipl section of the Linux module, extracted by objcopy, equals the written registration
# resource byte for byte. Run with -DOBJCOPY=... -DMODULE=... -DRESOURCE=...
get_filename_component(name ${MODULE} NAME)
set(extracted ${CMAKE_CURRENT_BINARY_DIR}/${name}.pipl)
execute_process(COMMAND ${OBJCOPY} -O binary --only-section=.pipl ${MODULE} ${extracted}
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJCOPY} could not extract the .pipl section of ${MODULE}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${extracted} ${RESOURCE}
                RESULT_VARIABLE different)
file(SIZE ${extracted} size)
file(REMOVE ${extracted})
if(different)
  message(FATAL_ERROR "the .pipl section of ${MODULE} (${size} bytes) differs from ${RESOURCE}")
endif()
