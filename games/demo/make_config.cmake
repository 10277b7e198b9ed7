# Writes the demo's title configuration from its template at build time, once
# the boot file exists: demo.toml boots the whole demo, which draws its scene
# for a fixed number of frames and ends quiet; demo_scene.toml the same with
# the scene drawn without end; demo_return.toml, demo_unmapped.toml and
# demo_fault.toml start at the entries that return, read an unmapped address
# and reach an unimplemented instruction.
#   cmake -DBOOT=<boot file> -DTEMPLATE=<demo.toml.in> -DOUT=<folder> -P make_config.cmake
file(SHA1 ${BOOT} DEMO_SHA1)
foreach(pair "demo;0x8C010000" "demo_scene;0x8C011000" "demo_return;0x8C010020" "demo_unmapped;0x8C010040"
             "demo_fault;0x8C010060")
  list(GET pair 0 name)
  list(GET pair 1 DEMO_ENTRY)
  configure_file(${TEMPLATE} ${OUT}/${name}.toml @ONLY)
endforeach()
