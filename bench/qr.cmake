# qr_bench: qr::Encode beside Nayuki's qrcodegen (Debian libqrcodegencpp-dev)
# on the same texts with the same settings.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QRCODEGENCPP_BENCH REQUIRED IMPORTED_TARGET qrcodegencpp)
add_executable(qr_bench ${CMAKE_CURRENT_LIST_DIR}/qr_bench.cpp)
target_link_libraries(qr_bench PRIVATE qrb_qr benchmark::benchmark PkgConfig::QRCODEGENCPP_BENCH)
qrbatch_warnings(qr_bench)
