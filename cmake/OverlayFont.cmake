# Finds the file fontconfig gives for the overlay's font name, with our alias file loaded on
# top of the system configuration exactly as the programs load it, so the atlas is rebuilt
# from the font the programs will open.
function(trovix_find_overlay_font out font_name aliases)
  find_program(TROVIX_FC_MATCH fc-match REQUIRED)
  set(probe_config ${CMAKE_BINARY_DIR}/overlay-font-probe.conf)
  file(WRITE ${probe_config} "<?xml version=\"1.0\"?>\n<fontconfig>\n"
    "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
    "  <include>${aliases}</include>\n</fontconfig>\n")
  # In fontconfig's name syntax a hyphen starts a size: escape it to ask for the family as the
  # programs do.
  string(REPLACE "-" "\\-" escaped_name "${font_name}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env FONTCONFIG_FILE=${probe_config}
      ${TROVIX_FC_MATCH} --format=%{file} "${escaped_name}:scalable=true"
    OUTPUT_VARIABLE font_file RESULT_VARIABLE result OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0 OR NOT EXISTS "${font_file}")
    message(FATAL_ERROR "fontconfig found no file for the overlay font ${font_name}")
  endif()
  # Without the URW fonts fontconfig answers with some other family: refuse it rather than
  # build an atlas from a font the alias does not name.
  get_filename_component(font_base ${font_file} NAME)
  if(NOT font_base MATCHES "^NimbusSans-Regular\\.")
    message(FATAL_ERROR "the overlay font ${font_name} resolves to ${font_file}, not Nimbus Sans "
      "Regular: install fonts-urw-base35 (scripts/install-deps)")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${aliases})
  message(STATUS "Overlay font ${font_name}: ${font_file}")
  set(${out} ${font_file} PARENT_SCOPE)
endfunction()
