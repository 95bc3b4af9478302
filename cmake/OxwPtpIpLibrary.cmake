# oxw_ptpip_library(TARGET FILE_VERSION v OUTPUT_DIRECTORY dir): OxwPTPIP.dll, the PTP/IP transport
# as a shared library whose only exports are its two C functions, with the version block given.
# The detector's tests build it under other versions to see which ones it accepts.
function(oxw_ptpip_library target)
  cmake_parse_arguments(ARG "" "FILE_VERSION;OUTPUT_DIRECTORY" "" ${ARGN})
  set(dll_dir "${CMAKE_SOURCE_DIR}/src/ptpip/dll")
  add_library(${target} SHARED "${dll_dir}/OxwPtpIpExports.cpp")
  target_link_libraries(${target} PRIVATE oxw_ptpip)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME OxwPTPIP PREFIX "" SUFFIX ".dll"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS "${dll_dir}/OxwPTPIP.map")
  if(ARG_OUTPUT_DIRECTORY)
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${ARG_OUTPUT_DIRECTORY}")
  endif()
  target_link_options(${target} PRIVATE
    "LINKER:--version-script=${dll_dir}/OxwPTPIP.map" "LINKER:--exclude-libs,ALL")
  oxw_version_info(${target}
    FILE_VERSION ${ARG_FILE_VERSION}
    PRODUCT_VERSION ${ARG_FILE_VERSION}
    FILE_DESCRIPTION "OxwPTPIP"
    INTERNAL_NAME "OxwPTPIP"
    PRODUCT_NAME "OxwPTPIP"
    ORIGINAL_FILENAME "OxwPTPIP.dll")
endfunction()
