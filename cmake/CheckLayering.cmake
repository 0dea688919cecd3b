# Fails when a source file includes what its layer may not see. Run as
#   cmake -DSOURCE_DIR=<checkout> -P CheckLayering.cmake
#
# 1. Outside libraries stay behind the ports: GStreamer, libgps and libsodium only in src/Platform/,
#    EGL/GLES only in src/Platform/ and src/Render/, Qt only in src/Platform/, src/UI/ (the
#    screens' foundations), src/Flow/ and the modules' View/ folders. apps/ may use any.
# 2. The layers of src/ include only themselves and the layers below them, in the order
#    Platform, Core, Utils, Services, Render, Engine, UI, Modules, Flow. Platform may include the logging
#    interface of Core (Core/Logging), which is the one thing its implementations report to.
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(layers Platform Core Utils Services Render Engine UI Modules Flow)
set(library_patterns
  "GStreamer|^(gst/|glib\\.h|glib-object\\.h|glib/)"
  "EGL/GLES|^(EGL/|GLES2/|GLES3/|KHR/)"
  "libgps|^gps\\.h$"
  "libsodium|^sodium(\\.h|/)"
  "Qt|^(Q[A-Z][A-Za-z]*|Qt[A-Za-z]+/.*)$")

function(library_allowed library relative out)
  set(allowed FALSE)
  if(relative MATCHES "^apps/" OR relative MATCHES "^src/Platform/")
    set(allowed TRUE)
  elseif(library STREQUAL "EGL/GLES" AND relative MATCHES "^src/Render/")
    set(allowed TRUE)
  elseif(library STREQUAL "Qt" AND (relative MATCHES "^src/(Flow|UI)/" OR relative MATCHES "/View/"))
    set(allowed TRUE)
  endif()
  set(${out} ${allowed} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/apps/*.h ${SOURCE_DIR}/apps/*.cpp)
set(violations "")
foreach(relative ${sources})
  file(STRINGS ${SOURCE_DIR}/${relative} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  set(own_rank -1)
  if(relative MATCHES "^src/([A-Za-z]+)/")
    list(FIND layers ${CMAKE_MATCH_1} own_rank)
  endif()
  foreach(line ${includes})
    if(NOT line MATCHES "#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
      continue()
    endif()
    set(header ${CMAKE_MATCH_1})
    foreach(entry ${library_patterns})
      string(REPLACE "|" ";" parts "${entry}")
      list(GET parts 0 library)
      list(SUBLIST parts 1 -1 pattern_parts)
      string(REPLACE ";" "|" pattern "${pattern_parts}")
      if(header MATCHES "${pattern}")
        library_allowed(${library} ${relative} allowed)
        if(NOT allowed)
          list(APPEND violations "${relative}: includes <${header}> (${library} belongs behind a port)")
        endif()
      endif()
    endforeach()
    if(own_rank GREATER_EQUAL 0 AND header MATCHES "^([A-Za-z]+)/")
      list(FIND layers ${CMAKE_MATCH_1} included_rank)
      if(included_rank GREATER own_rank)
        list(GET layers ${own_rank} own_layer)
        if(NOT (own_layer STREQUAL "Platform" AND header MATCHES "^Core/Logging/"))
          list(APPEND violations "${relative}: includes \"${header}\", above its layer ${own_layer}")
        endif()
      endif()
    endif()
  endforeach()
endforeach()

list(LENGTH sources checked)
if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "layering: forbidden includes:\n  ${text}")
endif()
message(STATUS "layering: ${checked} files follow the layers")
