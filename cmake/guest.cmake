# SH-4 guest programs built from source with Debian's cross tools.
#
# Debian 12's sh4 gcc miscompiles at -O1 and above (and its libgcc and libc
# with it), so guest code is assembly, or C at -O0 without libgcc or libc.

find_program(ORVIK_SH4_AS sh4-linux-gnu-as)
find_program(ORVIK_SH4_LD sh4-linux-gnu-ld)
find_program(ORVIK_SH4_GCC sh4-linux-gnu-gcc)
find_program(ORVIK_SH4_OBJCOPY sh4-linux-gnu-objcopy)

# orvik_write_if_changed(path content)
# Writes a file that configuring generates only when its content differs from
# what is there: a file written anew at every configure looks changed to the
# build, which then rebuilds everything made from it.
function(orvik_write_if_changed path content)
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${content}")
endfunction()

# orvik_guest_program(name SOURCES a.s b.c ... ADDRESS 0x8C010000 [ELF_ONLY])
# Builds ${name}.elf (linked at ADDRESS, freestanding, little-endian SH-4) and,
# unless ELF_ONLY, the raw image ${name}.bin, in the current binary folder.
# Sets ${name}_ELF and ${name}_BIN in the caller's scope and adds a target
# ${name} that builds them.
function(orvik_guest_program name)
  cmake_parse_arguments(ARG "ELF_ONLY" "ADDRESS" "SOURCES" ${ARGN})
  if(NOT ORVIK_SH4_AS OR NOT ORVIK_SH4_LD)
    message(FATAL_ERROR "the SH-4 cross tools are missing: run tools/setup")
  endif()
  set(objs)
  foreach(src ${ARG_SOURCES})
    get_filename_component(base ${src} NAME_WE)
    get_filename_component(ext ${src} EXT)
    get_filename_component(abs ${src} ABSOLUTE)
    set(obj ${CMAKE_CURRENT_BINARY_DIR}/${name}_${base}.o)
    if(ext STREQUAL ".c")
      add_custom_command(OUTPUT ${obj}
        COMMAND ${ORVIK_SH4_GCC} -m4 -ml -O0 -ffreestanding -nostdlib -fno-builtin -fno-pic
                -Wa,--isa=sh4 -c ${abs} -o ${obj}
        DEPENDS ${abs} VERBATIM)
    else()
      add_custom_command(OUTPUT ${obj}
        COMMAND ${ORVIK_SH4_AS} -little --isa=sh4 -I ${CMAKE_CURRENT_SOURCE_DIR} ${abs} -o ${obj}
        DEPENDS ${abs} VERBATIM)
    endif()
    list(APPEND objs ${obj})
  endforeach()
  set(elf ${CMAKE_CURRENT_BINARY_DIR}/${name}.elf)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}.ld)
  # .text, .data and .bss from the load address; notes discarded so a raw
  # image does not span a gap to a stray section.
  string(CONCAT script_text
    "ENTRY(_start)\nSECTIONS {\n  . = ${ARG_ADDRESS};\n"
    "  .text : { *(.text.start) *(.text*) }\n  .rodata : { *(.rodata*) }\n"
    "  .data : { *(.data*) }\n  .bss : { *(.bss*) *(COMMON) }\n"
    "  /DISCARD/ : { *(.note*) *(.comment) *(.eh_frame*) }\n}\n")
  orvik_write_if_changed(${script} "${script_text}")
  add_custom_command(OUTPUT ${elf}
    COMMAND ${ORVIK_SH4_LD} -EL --no-warn-rwx-segments -T ${script} ${objs} -o ${elf}
    DEPENDS ${objs} ${script} VERBATIM)
  set(outputs ${elf})
  if(NOT ARG_ELF_ONLY)
    set(bin ${CMAKE_CURRENT_BINARY_DIR}/${name}.bin)
    add_custom_command(OUTPUT ${bin}
      COMMAND ${ORVIK_SH4_OBJCOPY} -O binary ${elf} ${bin}
      DEPENDS ${elf} VERBATIM)
    list(APPEND outputs ${bin})
    set(${name}_BIN ${bin} PARENT_SCOPE)
  endif()
  add_custom_target(${name} ALL DEPENDS ${outputs})
  set(${name}_ELF ${elf} PARENT_SCOPE)
endfunction()
