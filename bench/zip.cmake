# Driver of bench/archive_bench.sh (the archiver against zip, Python's zipfile
# and plain reading).
add_executable(archive_bench_driver ${CMAKE_CURRENT_LIST_DIR}/archive_bench_driver.cpp)
target_link_libraries(archive_bench_driver PRIVATE qrb_archive qrb_platform)
qrbatch_warnings(archive_bench_driver)
