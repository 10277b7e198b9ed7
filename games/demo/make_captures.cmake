# Captures of the demo's scene, made at build time by running the built
# program headless on the scene entry's configuration (demo_scene.toml),
# for the tests of the renderer, the texture decoder and cache and frame
# interpolation. In OUT:
#   scene.ta.000, scene.ta.001, scene.ta.002
#       the parameter streams of three consecutive renders from guest frame
#       20 on, as the tile accelerator received them (little-endian words);
#       the moving sprite differs from one to the next, the pad's marker
#       (no button script here) stays at the centre
#   scene.ta.000.vram
#       the 8 MiB of video memory (in the 64-bit path's layout) as they were
#       when the first of them was rendered: textures, background tag,
#       region array
#   scene.ta.000.vram.regs
#       the 2048 PowerVR register words at that instant, palette RAM
#       included (the framebuffer, background, fog and palette registers)
#
#   cmake -DPROGRAM=<demo> -DCONFIG=<demo_scene.toml> -DOUT=<folder> -P make_captures.cmake
set(FIRST_FRAME 20)
set(COUNT 3)
math(EXPR FRAMES "${FIRST_FRAME} + ${COUNT} + 1")

file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
execute_process(
  COMMAND ${PROGRAM} --config ${CONFIG} --max-frames ${FRAMES} --dump-ta ${OUT}/scene.ta
          --dump-ta-at-frame ${FIRST_FRAME} --dump-ta-count ${COUNT} --dump-vram ${OUT}/stop.vram
  WORKING_DIRECTORY ${OUT}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make_captures: ${PROGRAM} failed (${status}):\n${err}\n${out}")
endif()
foreach(name scene.ta.000 scene.ta.001 scene.ta.002 scene.ta.000.vram scene.ta.000.vram.regs)
  if(NOT EXISTS ${OUT}/${name})
    message(FATAL_ERROR "make_captures: the run wrote no ${name}:\n${out}")
  endif()
endforeach()
# Video memory at the stop is not one of the captures.
file(REMOVE ${OUT}/stop.vram ${OUT}/stop.vram.regs)
