# Private warning list shared by every target of the project.
function(qrbatch_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /utf-8)
    if(QRBATCH_WERROR)
      target_compile_options(${target} PRIVATE /WX)
    endif()
    return()
  endif()
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
  if(QRBATCH_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# qrbatch_library(name SOURCES ... DEPS ...): a static library of the project.
function(qrbatch_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  qrbatch_warnings(${name})
endfunction()

# qrbatch_test(name SOURCES ... DEPS ...): one GoogleTest executable, its cases
# registered with CTest one by one.
function(qrbatch_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  qrbatch_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT ${QRBATCH_TEST_TIMEOUT})
endfunction()

# qrbatch_program(target DESCRIPTION text): one of the two programs, placed at
# the top of the build folder. A Windows build embeds its version resource and
# application manifest (packaging/windows: product name, file version, the
# description, supported systems, long-path awareness); a QRBATCH_RELEASE build
# writes the linker's map beside it (<program>.map, <program>.exe.map), from
# which scripts/release learns what the link pulled in.
function(qrbatch_program target)
  cmake_parse_arguments(ARG "" "DESCRIPTION" "" ${ARGN})
  qrbatch_warnings(${target})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  if(WIN32)
    set(QRB_PROGRAM ${target})
    set(QRB_DESCRIPTION "${ARG_DESCRIPTION}")
    set(v ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH} 0)
    list(SUBLIST v 0 4 v)
    list(TRANSFORM v REPLACE "^$" "0")
    list(JOIN v "," QRB_VERSION_COMMAS)
    list(JOIN v "." QRB_VERSION_QUAD)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/resources)
    set(QRB_MANIFEST ${dir}/${target}.manifest)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.manifest.in ${QRB_MANIFEST} @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in ${dir}/${target}.rc @ONLY)
    target_sources(${target} PRIVATE ${dir}/${target}.rc)
    if(MSVC)
      target_link_options(${target} PRIVATE /MANIFEST:NO)  # the resource's manifest is the one
    endif()
  endif()
  if(QRBATCH_RELEASE)
    target_link_options(${target} PRIVATE "-Wl,-Map=$<TARGET_FILE:${target}>.map")
  endif()
endfunction()
