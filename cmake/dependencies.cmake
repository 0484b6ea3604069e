# Every outside library, found once here; the Windows build gets the same names from vcpkg.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
if(MINGW)
  # One self-contained orvik.exe: every library, libstdc++ and winpthread linked in, so the shop
  # PC needs no DLL beside it. Without the end-static flag the bare names FindODBC gives would
  # turn the runtime libraries after them back into DLLs.
  set(OPENSSL_USE_STATIC_LIBS ON)
  set(CMAKE_LINK_SEARCH_END_STATIC ON)
  add_link_options(-static)
endif()
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
if(CMAKE_CROSSCOMPILING)
  include(${CMAKE_CURRENT_LIST_DIR}/host_code_generators.cmake)
else()
  find_package(Protobuf REQUIRED)
endif()
find_package(gRPC CONFIG REQUIRED)
find_package(LibArchive REQUIRED)
if(ORVIK_TESTS)
  find_package(GTest REQUIRED)
endif()
if(ORVIK_BENCH)
  find_package(benchmark REQUIRED)
endif()
find_package(ODBC REQUIRED)
if(NOT WIN32)
  # GBK through iconv; Windows converts with its own code page 936.
  find_package(Iconv REQUIRED)
  # The SQL Server emulator and the central server's store, peers that run on Linux only.
  find_package(SQLite3 REQUIRED)
endif()

# GNU libmicrohttpd, the agent's local HTTP server: Debian and the Windows cross-build ship a
# pkg-config file; vcpkg an unofficial CMake config.
find_package(unofficial-libmicrohttpd CONFIG QUIET)
if(TARGET unofficial::libmicrohttpd::libmicrohttpd)
  add_library(microhttpd::microhttpd ALIAS unofficial::libmicrohttpd::libmicrohttpd)
else()
  pkg_check_modules(MICROHTTPD REQUIRED IMPORTED_TARGET libmicrohttpd)
  add_library(microhttpd::microhttpd ALIAS PkgConfig::MICROHTTPD)
endif()

# cpp-httplib, for the peers and the tests' HTTP clients: Debian ships it compiled with a
# pkg-config file; vcpkg ships a CMake config.
find_package(httplib CONFIG QUIET)
if(NOT TARGET httplib::httplib)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  add_library(httplib::httplib ALIAS PkgConfig::HTTPLIB)
endif()
