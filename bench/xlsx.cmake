# xlsx_bench: listing and saving 1,000,000 rows with our XLSX writer beside
# libxlsxwriter (Debian libxlsxwriter-dev) in its shared-string and
# constant-memory modes, on the same codes.
find_package(PkgConfig REQUIRED)
pkg_check_modules(XLSXWRITER_BENCH REQUIRED IMPORTED_TARGET xlsxwriter)
add_executable(xlsx_bench ${CMAKE_CURRENT_LIST_DIR}/xlsx_bench.cpp)
target_link_libraries(xlsx_bench PRIVATE qrb_xlsx benchmark::benchmark PkgConfig::XLSXWRITER_BENCH)
qrbatch_warnings(xlsx_bench)
