# Fails when an ARM object holds an instruction the sound CPU does not run:
# LDRH/STRH (and the doubleword LDRD/STRD of the same space), BX or BLX.
# Usage: cmake -DOBJDUMP=... -DOBJECT=... -DSTAMP=... -P check_arm_object.cmake
execute_process(COMMAND ${OBJDUMP} -d ${OBJECT} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} cannot read ${OBJECT}")
endif()
set(cond "(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al)?")
string(REGEX MATCHALL "[^\n]*\t((ldr|str)[hd]${cond}|bl?x${cond})\t[^\n]*" bad "${listing}")
if(bad)
  string(REPLACE ";" "\n" bad "${bad}")
  message(FATAL_ERROR "${OBJECT} holds instructions the sound CPU does not run "
                      "(16-bit types make gcc emit LDRH/STRH):\n${bad}")
endif()
file(WRITE ${STAMP} "checked\n")
