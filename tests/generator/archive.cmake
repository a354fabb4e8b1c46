# Tests of the result archives (generator/qrzip.*, generator/archive_*.*).
qrbatch_test(archive_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/archive_folder_test.cpp ${CMAKE_CURRENT_LIST_DIR}/archive_pipeline_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/qrzip_test.cpp
  DEPS qrb_archive qrb_zip qrb_deflate qrb_platform ZLIB::ZLIB)

# An entry of more than 4 GiB: about half a minute, labelled "slow".
add_executable(archive_big_tests ${CMAKE_CURRENT_LIST_DIR}/archive_big_test.cpp)
target_link_libraries(archive_big_tests PRIVATE qrb_archive qrb_platform GTest::gtest GTest::gtest_main)
qrbatch_warnings(archive_big_tests)
gtest_discover_tests(archive_big_tests DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600 LABELS slow)

if(NOT CMAKE_CROSSCOMPILING)
  # Python's zipfile, unzip and 7-Zip read the archives back (not in cross builds).
  foreach(t archive_tests archive_big_tests)
    target_compile_definitions(${t} PRIVATE
      QRBATCH_ZIP_READERS="${CMAKE_CURRENT_LIST_DIR}/../formats/zip/zip_readers.py")
  endforeach()
endif()

# The image workers' spill and packaging from it, against the plain folder archiver.
qrbatch_test(image_spill_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_spill_test.cpp ${PROJECT_SOURCE_DIR}/tests/support/failing_new.cpp
  DEPS qrb_generator qrb_archive qrb_platform)
