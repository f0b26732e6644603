# Runs the generator again and compares its output with the table built into the engine.
execute_process(COMMAND ${PYTHON} -B ${GENERATOR} --irg ${IRG} --readings ${READINGS} --output ${OUT}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "generator failed: ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${BUILT} RESULT_VARIABLE diff)
if(NOT diff EQUAL 0)
  message(FATAL_ERROR "the regenerated table differs from ${BUILT}")
endif()
