# Warnings on our own targets only; third-party headers come in as system includes. They are
# errors where TROVIX_WERROR is on (`make`, CI); a distribution's or a user's plain CMake build
# leaves it off, so a newer compiler's new warning does not stop the build.
option(TROVIX_WERROR "Treat warnings in Trovix's own code as errors" OFF)

function(trovix_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(TROVIX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # GCC 12 reports std::variant alternatives as "maybe uninitialized" when a variant holding
  # containers is copied from an initializer list at -O2 (a known false positive of that
  # release). The sanitizer run and valgrind catch real uninitialised reads.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
    # GCC before 12.3 reports std::string concatenation at -O3 as overlapping copies inside
    # char_traits (GCC bug 105651); the sanitizer run catches real overlaps.
    if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 12.3)
      target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
  endif()
endfunction()
