# Warnings are errors on our own targets only; third-party headers come in as system includes.
function(trovix_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # GCC 12 reports std::variant alternatives as "maybe uninitialized" when a variant holding
  # containers is copied from an initializer list at -O2 (a known false positive of that
  # release). The sanitizer run and valgrind catch real uninitialised reads.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
endfunction()
