# ARM guest programs for the sound CPU, built with the ARM cross tools:
# ARMv4 in ARM state, freestanding, linked at a fixed address with code and
# data on pages of their own (qemu-arm maps them as the file says).

find_program(ORVIK_ARM_GCC arm-none-eabi-gcc)
find_program(ORVIK_ARM_OBJDUMP arm-none-eabi-objdump)
find_program(ORVIK_ARM_OBJCOPY arm-none-eabi-objcopy)

# orvik_arm_program(name SOURCES a.s b.c ... ADDRESS 0x10000 [BINARY])
# Builds ${name}.elf in the current binary folder, sets ${name}_ELF in the
# caller's scope and adds a target ${name}; with BINARY also the raw image
# ${name}.bin from ADDRESS on (${name}_BIN), as a loader copies it into
# sound RAM (.bss is not in it). The core has no unsigned
# halfword transfers, no BX and no doubleword transfers: every object is
# disassembled and the build fails when one holds such an instruction (gcc
# emits LDRH/STRH for 16-bit types, so guest C avoids them).
function(orvik_arm_program name)
  cmake_parse_arguments(ARG "BINARY" "ADDRESS" "SOURCES" ${ARGN})
  if(NOT ORVIK_ARM_GCC OR NOT ORVIK_ARM_OBJDUMP OR (ARG_BINARY AND NOT ORVIK_ARM_OBJCOPY))
    message(FATAL_ERROR "the ARM cross tools are missing: run tools/setup")
  endif()
  set(objs)
  foreach(src ${ARG_SOURCES})
    get_filename_component(base ${src} NAME_WE)
    get_filename_component(abs ${src} ABSOLUTE)
    set(obj ${CMAKE_CURRENT_BINARY_DIR}/${name}_${base}.o)
    set(checked ${obj}.checked)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${ORVIK_ARM_GCC} -marm -march=armv4 -O2 -ffreestanding -nostdlib -fno-builtin
              -fno-unwind-tables -fno-asynchronous-unwind-tables -c ${abs} -o ${obj}
      DEPENDS ${abs} VERBATIM)
    add_custom_command(OUTPUT ${checked}
      COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${ORVIK_ARM_OBJDUMP} -DOBJECT=${obj} -DSTAMP=${checked}
              -P ${ORVIK_ROOT}/cmake/check_arm_object.cmake
      DEPENDS ${obj} ${ORVIK_ROOT}/cmake/check_arm_object.cmake VERBATIM)
    list(APPEND objs ${obj})
    list(APPEND checks ${checked})
  endforeach()
  set(elf ${CMAKE_CURRENT_BINARY_DIR}/${name}.elf)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}.ld)
  file(WRITE ${script}
    "ENTRY(_start)\nSECTIONS {\n  . = ${ARG_ADDRESS};\n"
    "  .text : { *(.text.start) *(.text*) }\n  .rodata : { *(.rodata*) }\n"
    "  . = ALIGN(0x1000);\n  .data : { *(.data*) }\n  .bss : { *(.bss*) *(COMMON) }\n"
    "  /DISCARD/ : { *(.ARM.attributes) *(.ARM.exidx*) *(.note*) *(.comment) }\n}\n")
  add_custom_command(OUTPUT ${elf}
    COMMAND ${ORVIK_ARM_GCC} -marm -march=armv4 -nostdlib -static -T ${script}
            -Wl,-z,max-page-size=0x1000 -Wl,--no-warn-rwx-segments ${objs} -o ${elf}
    DEPENDS ${objs} ${checks} ${script} VERBATIM)
  set(outputs ${elf})
  if(ARG_BINARY)
    set(bin ${CMAKE_CURRENT_BINARY_DIR}/${name}.bin)
    add_custom_command(OUTPUT ${bin}
      COMMAND ${ORVIK_ARM_OBJCOPY} -O binary ${elf} ${bin}
      DEPENDS ${elf} VERBATIM)
    list(APPEND outputs ${bin})
    set(${name}_BIN ${bin} PARENT_SCOPE)
  endif()
  add_custom_target(${name} ALL DEPENDS ${outputs})
  set(${name}_ELF ${elf} PARENT_SCOPE)
endfunction()
