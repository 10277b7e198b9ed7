# The front-end folder that windowed programs find beside their executable:
# "frontend/" with the interface's documents, style sheet and art (the files
# of the source folder frontend/) and "frontend/fonts/" with the four faces
# the interface loads. The text faces are Inter, copied under the names the
# program asks for; the button and key glyphs, promptfont.ttf, are built from
# frontend/fonts/make_promptfont.py.
#
# The folder is put together once under ${BRISANDLE_FRONTEND_DIR}; each
# program named with brisandle_frontend_folder() gets a copy beside it.

set(BRISANDLE_FRONTEND_DIR ${CMAKE_BINARY_DIR}/frontend)
set(BRISANDLE_FRONTEND_SOURCE ${CMAKE_SOURCE_DIR}/frontend)

set(BRISANDLE_INTER_DIR /usr/share/fonts/opentype/inter)
foreach(face Regular SemiBold Bold)
  if(NOT EXISTS ${BRISANDLE_INTER_DIR}/Inter-${face}.otf)
    message(FATAL_ERROR "Inter-${face}.otf is not in ${BRISANDLE_INTER_DIR}: install fonts-inter (tools/setup)")
  endif()
endforeach()

# The font builder needs fontTools (python3-fonttools), which lives with the
# system's Python: take the first interpreter that has it.
find_package(Python3 COMPONENTS Interpreter)
set(BRISANDLE_FONT_PYTHON "")
foreach(candidate ${Python3_EXECUTABLE} /usr/bin/python3)
  if(NOT BRISANDLE_FONT_PYTHON AND EXISTS ${candidate})
    execute_process(COMMAND ${candidate} -c "import fontTools" RESULT_VARIABLE has_fonttools
                    OUTPUT_QUIET ERROR_QUIET)
    if(has_fonttools EQUAL 0)
      set(BRISANDLE_FONT_PYTHON ${candidate})
    endif()
  endif()
endforeach()
if(NOT BRISANDLE_FONT_PYTHON)
  message(FATAL_ERROR "no Python with fontTools for the prompt-glyph font: install python3-fonttools (tools/setup)")
endif()

# Everything the folder holds, relative to it.
set(BRISANDLE_FRONTEND_FILES fonts/Inter-Regular.ttf fonts/Inter-SemiBold.ttf fonts/Inter-Bold.ttf
                             fonts/promptfont.ttf)
set(staged "")
foreach(face Regular SemiBold Bold)
  # FreeType reads the face by its contents, whatever the file's extension.
  add_custom_command(OUTPUT ${BRISANDLE_FRONTEND_DIR}/fonts/Inter-${face}.ttf
    COMMAND ${CMAKE_COMMAND} -E copy ${BRISANDLE_INTER_DIR}/Inter-${face}.otf
            ${BRISANDLE_FRONTEND_DIR}/fonts/Inter-${face}.ttf
    DEPENDS ${BRISANDLE_INTER_DIR}/Inter-${face}.otf
    VERBATIM)
  list(APPEND staged ${BRISANDLE_FRONTEND_DIR}/fonts/Inter-${face}.ttf)
endforeach()
add_custom_command(OUTPUT ${BRISANDLE_FRONTEND_DIR}/fonts/promptfont.ttf
  COMMAND ${CMAKE_COMMAND} -E make_directory ${BRISANDLE_FRONTEND_DIR}/fonts
  COMMAND ${BRISANDLE_FONT_PYTHON} ${BRISANDLE_FRONTEND_SOURCE}/fonts/make_promptfont.py
          ${BRISANDLE_INTER_DIR}/Inter-Regular.otf ${BRISANDLE_FRONTEND_DIR}/fonts/promptfont.ttf
  DEPENDS ${BRISANDLE_FRONTEND_SOURCE}/fonts/make_promptfont.py ${BRISANDLE_INTER_DIR}/Inter-Regular.otf
  COMMENT "Building the prompt-glyph font"
  VERBATIM)
list(APPEND staged ${BRISANDLE_FRONTEND_DIR}/fonts/promptfont.ttf)

# The source folder's own files (documents, style sheet, art), as they are.
file(GLOB_RECURSE source_files RELATIVE ${BRISANDLE_FRONTEND_SOURCE} CONFIGURE_DEPENDS
     ${BRISANDLE_FRONTEND_SOURCE}/*)
foreach(file ${source_files})
  if(NOT file MATCHES "(\\.py|\\.pyc)$" AND NOT file MATCHES "__pycache__")
    add_custom_command(OUTPUT ${BRISANDLE_FRONTEND_DIR}/${file}
      COMMAND ${CMAKE_COMMAND} -E copy ${BRISANDLE_FRONTEND_SOURCE}/${file} ${BRISANDLE_FRONTEND_DIR}/${file}
      DEPENDS ${BRISANDLE_FRONTEND_SOURCE}/${file}
      VERBATIM)
    list(APPEND staged ${BRISANDLE_FRONTEND_DIR}/${file})
    list(APPEND BRISANDLE_FRONTEND_FILES ${file})
  endif()
endforeach()
add_custom_target(brisandle_frontend_folder ALL DEPENDS ${staged})

# brisandle_frontend_folder(target): the front-end folder beside the
# target's executable, kept up to date with the staged one.
function(brisandle_frontend_folder target)
  get_target_property(out_dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT out_dir)
    set(out_dir ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set(copies "")
  foreach(file ${BRISANDLE_FRONTEND_FILES})
    add_custom_command(OUTPUT ${out_dir}/frontend/${file}
      COMMAND ${CMAKE_COMMAND} -E copy ${BRISANDLE_FRONTEND_DIR}/${file} ${out_dir}/frontend/${file}
      DEPENDS ${BRISANDLE_FRONTEND_DIR}/${file} brisandle_frontend_folder
      VERBATIM)
    list(APPEND copies ${out_dir}/frontend/${file})
  endforeach()
  add_custom_target(${target}_frontend ALL DEPENDS ${copies})
  add_dependencies(${target} ${target}_frontend)
endfunction()
