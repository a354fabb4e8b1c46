# qrb_json: the header-only nlohmann JSON library (Debian: nlohmann-json3-dev),
# for the run record.
#
# Native builds take the package's own CMake config. A cross build (MinGW-w64
# for Windows) finds headers only below its target root, and must not put the
# build machine's /usr/include on its include path (glibc's headers would
# shadow MinGW's): the headers depend on the standard library alone, so a
# folder in the build tree holding just a link "nlohmann" to the installed
# headers serves both compilers.
if(CMAKE_CROSSCOMPILING)
  find_path(QRBATCH_NLOHMANN_JSON_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
  if(NOT QRBATCH_NLOHMANN_JSON_DIR)
    message(FATAL_ERROR "nlohmann/json.hpp not found: install nlohmann-json3-dev")
  endif()
  set(json_dir ${PROJECT_BINARY_DIR}/json-include)
  file(MAKE_DIRECTORY ${json_dir})
  file(CREATE_LINK ${QRBATCH_NLOHMANN_JSON_DIR}/nlohmann ${json_dir}/nlohmann SYMBOLIC)
  add_library(qrb_json INTERFACE)
  target_include_directories(qrb_json SYSTEM INTERFACE ${json_dir})
else()
  find_package(nlohmann_json 3.2 REQUIRED)
  add_library(qrb_json INTERFACE)
  target_link_libraries(qrb_json INTERFACE nlohmann_json::nlohmann_json)
endif()
