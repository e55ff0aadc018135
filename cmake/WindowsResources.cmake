# The Windows programs' icon and version resources. The icon is rendered from
# packaging/orvado.svg at build time (rsvg-convert, or ImageMagick's convert) at the sizes
# Windows picks from, and packed by icotool; windres compiles each program's resource script.
enable_language(RC)

find_program(ORVADO_RSVG_CONVERT rsvg-convert)
find_program(ORVADO_IM_CONVERT convert)
find_program(ORVADO_ICOTOOL icotool)
if(NOT ORVADO_ICOTOOL OR (NOT ORVADO_RSVG_CONVERT AND NOT ORVADO_IM_CONVERT))
  message(FATAL_ERROR "The Windows icon needs icotool (icoutils) and rsvg-convert (librsvg2-bin) "
                      "or convert (imagemagick): scripts/setup-windows-deps installs them")
endif()

get_filename_component(_orvado_packaging ${CMAKE_CURRENT_LIST_DIR}/../packaging ABSOLUTE)
set(ORVADO_SVG ${_orvado_packaging}/orvado.svg)
set(ORVADO_RC_TEMPLATE ${_orvado_packaging}/windows/orvado.rc.in)
set(ORVADO_ICO ${CMAKE_CURRENT_BINARY_DIR}/packaging/windows/orvado.ico)
set(_orvado_pngs)
set(_orvado_ico_args)
foreach(size 16 24 32 48 64 128 256)
  set(png ${CMAKE_CURRENT_BINARY_DIR}/packaging/windows/orvado-${size}.png)
  if(ORVADO_RSVG_CONVERT)
    set(render ${ORVADO_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${ORVADO_SVG})
  else()
    set(render ${ORVADO_IM_CONVERT} -background none -density 1200 ${ORVADO_SVG}
               -resize ${size}x${size} PNG32:${png})
  endif()
  add_custom_command(OUTPUT ${png} COMMAND ${render} DEPENDS ${ORVADO_SVG} VERBATIM)
  list(APPEND _orvado_pngs ${png})
  # The 256-pixel image is stored as PNG, as Windows expects at that size (-r); the others
  # as bitmaps, which every part of Windows reads.
  if(size EQUAL 256)
    list(APPEND _orvado_ico_args -r ${png})
  else()
    list(APPEND _orvado_ico_args ${png})
  endif()
endforeach()
add_custom_command(OUTPUT ${ORVADO_ICO}
                   COMMAND ${ORVADO_ICOTOOL} -c -o ${ORVADO_ICO} ${_orvado_ico_args}
                   DEPENDS ${_orvado_pngs} VERBATIM)
add_custom_target(orvado_icon DEPENDS ${ORVADO_ICO})

# orvado_windows_resources(target "description"): the icon and a French version resource.
function(orvado_windows_resources target description)
  set(ORVADO_RC_NAME ${target})
  set(ORVADO_RC_DESCRIPTION ${description})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${ORVADO_RC_TEMPLATE} ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${ORVADO_ICO})
  add_dependencies(${target} orvado_icon)
endfunction()
