# Driver of bench/archive_bench.sh (the archiver against zip, Python's zipfile
# and plain reading).
add_executable(archive_bench_driver ${CMAKE_CURRENT_LIST_DIR}/archive_bench_driver.cpp)
target_link_libraries(archive_bench_driver PRIVATE qrb_archive qrb_platform)
qrbatch_warnings(archive_bench_driver)

# entry_bench: what one image costs, symbol, PNG and archive entry.
add_executable(entry_bench ${CMAKE_CURRENT_LIST_DIR}/entry_bench.cpp)
target_link_libraries(entry_bench PRIVATE qrb_qr qrb_png qrb_deflate benchmark::benchmark)
qrbatch_warnings(entry_bench)
