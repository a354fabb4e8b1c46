# Writes the build's version header (run at build time with -P, so that the
# commit is the one being built, not the one configured):
#   cmake -DVERSION=1.2.3 -DSOURCE_DIR=... -DOUTPUT=.../build_info.hpp -P build_info.cmake
# The commit is git's abbreviated hash of HEAD, "unknown" outside a checkout.
# The file is rewritten only when its text changes, so a build with nothing
# new recompiles nothing.
set(commit unknown)
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
    OUTPUT_VARIABLE out RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(rc EQUAL 0 AND out)
    set(commit ${out})
  endif()
endif()
set(text "#pragma once
// Generated at build time by cmake/build_info.cmake; do not edit.
namespace build_info {
inline constexpr const char VERSION[] = \"${VERSION}\";
inline constexpr const char COMMIT[] = \"${commit}\";
}  // namespace build_info
")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE ${OUTPUT} "${text}")
