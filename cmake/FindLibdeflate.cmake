# Finds libdeflate and defines the target Libdeflate::Libdeflate.
#
# Looked for, in this order:
#   - LIBDEFLATE_INCLUDE_DIR and LIBDEFLATE_LIBRARY given on the command line
#     (scripts/winlane passes the MinGW build of scripts/libdeflate-mingw);
#   - libdeflate's own CMake package (vcpkg, MSYS2; libdeflate 1.15 and later),
#     its static library when there is one;
#   - the header and library on the usual paths (Debian's libdeflate-dev).
include(FindPackageHandleStandardArgs)

if(NOT LIBDEFLATE_LIBRARY)
  find_package(libdeflate CONFIG QUIET)
  foreach(candidate libdeflate::libdeflate_static libdeflate::libdeflate_shared)
    if(TARGET ${candidate})
      add_library(Libdeflate::Libdeflate INTERFACE IMPORTED)
      target_link_libraries(Libdeflate::Libdeflate INTERFACE ${candidate})
      set(Libdeflate_FOUND TRUE)
      message(STATUS "Found libdeflate: ${candidate} (CMake package)")
      return()
    endif()
  endforeach()
endif()

find_path(LIBDEFLATE_INCLUDE_DIR libdeflate.h)
find_library(LIBDEFLATE_LIBRARY NAMES deflate deflatestatic libdeflate)
find_package_handle_standard_args(Libdeflate REQUIRED_VARS LIBDEFLATE_LIBRARY LIBDEFLATE_INCLUDE_DIR)
if(Libdeflate_FOUND AND NOT TARGET Libdeflate::Libdeflate)
  add_library(Libdeflate::Libdeflate UNKNOWN IMPORTED)
  set_target_properties(Libdeflate::Libdeflate PROPERTIES
    IMPORTED_LOCATION "${LIBDEFLATE_LIBRARY}" INTERFACE_INCLUDE_DIRECTORIES "${LIBDEFLATE_INCLUDE_DIR}")
endif()
