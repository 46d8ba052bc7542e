# cmake -DSCDOC=scdoc -DIN=page.scd -DOUT=page.1 -DVERSION=1.0.0 -P scdoc.cmake
# Writes the page with @VERSION@ filled in. scdoc's messages name the line
# of the source, which the filling keeps.
configure_file(${IN} ${OUT}.scd @ONLY)
execute_process(COMMAND ${SCDOC} INPUT_FILE ${OUT}.scd OUTPUT_FILE ${OUT}.new
                RESULT_VARIABLE status)
file(REMOVE ${OUT}.scd)
if(NOT status EQUAL 0)
  file(REMOVE ${OUT}.new)
  message(FATAL_ERROR "scdoc could not make ${OUT} from ${IN}")
endif()
file(RENAME ${OUT}.new ${OUT})
