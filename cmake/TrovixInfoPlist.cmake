# The information dictionary every program reads at start: name, version, build number,
# debug flag and the web addresses, generated from resources/Info.plist.in.
set(TROVIX_TERMS_URL "https://quillmoor.com/trovix/terms" CACHE STRING "Terms of use page")
set(TROVIX_PRIVACY_URL "https://quillmoor.com/trovix/privacy" CACHE STRING "Privacy policy page")
set(TROVIX_MOREAPPS_URL "https://quillmoor.com/apps" CACHE STRING "The maker's other applications")
set(TROVIX_STORE_PRODUCT_URL "https://quillmoor.com/trovix" CACHE STRING "The application's product page")
set(TROVIX_BUILD_NUMBER "" CACHE STRING "Build number (empty: the commit count of the checkout)")

function(trovix_escape_slashes out value)
  string(REPLACE "/" "\\/" escaped "${value}")
  set(${out} "${escaped}" PARENT_SCOPE)
endfunction()

function(trovix_generate_info_plist destination)
  set(build_number "${TROVIX_BUILD_NUMBER}")
  if(build_number STREQUAL "")
    execute_process(COMMAND git rev-list --count HEAD
                    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                    OUTPUT_VARIABLE build_number OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET RESULT_VARIABLE git_result)
    if(NOT git_result EQUAL 0 OR build_number STREQUAL "")
      set(build_number "1")
    endif()
  endif()
  if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(debug_flag "1")
  else()
    set(debug_flag "0")
  endif()
  set(PLIST_NAME "Trovix")
  set(PLIST_VERSION "${PROJECT_VERSION}")
  set(PLIST_BUILD "${build_number}")
  set(PLIST_DEBUG "${debug_flag}")
  trovix_escape_slashes(PLIST_TERMS_URL "${TROVIX_TERMS_URL}")
  trovix_escape_slashes(PLIST_PRIVACY_URL "${TROVIX_PRIVACY_URL}")
  trovix_escape_slashes(PLIST_MOREAPPS_URL "${TROVIX_MOREAPPS_URL}")
  trovix_escape_slashes(PLIST_STORE_PRODUCT_URL "${TROVIX_STORE_PRODUCT_URL}")
  configure_file(${CMAKE_SOURCE_DIR}/resources/Info.plist.in ${destination} @ONLY)
endfunction()
