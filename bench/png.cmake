# png_bench: png::WriteQrPng beside the plain scheme (every distinct scanline
# as literals, repeats as copies) and libpng's default compression (Debian
# libpng-dev) on the same symbols (made by Nayuki's qrcodegen).
find_package(PkgConfig REQUIRED)
find_package(PNG REQUIRED)
pkg_check_modules(QRCODEGENCPP_PNG_BENCH REQUIRED IMPORTED_TARGET qrcodegencpp)
add_executable(png_bench ${CMAKE_CURRENT_LIST_DIR}/png_bench.cpp)
target_link_libraries(png_bench PRIVATE qrb_png benchmark::benchmark PNG::PNG
                      PkgConfig::QRCODEGENCPP_PNG_BENCH)
qrbatch_warnings(png_bench)
