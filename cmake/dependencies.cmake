# Third-party libraries, all from Debian: binary packages natively, source packages (fetched at
# configure time, never kept in the repository) where Debian has no mingw build.

function(pelvorn_fetch_source name)
  execute_process(
    COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/fetch-debian-source.sh ${name} ${PELVORN_DEPS_DIR}
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not fetch the Debian source package ${name}")
  endif()
endfunction()

find_package(Threads REQUIRED)

# PNG decoding: libspng on both builds. Its source package is fetched for both, as it also carries
# the PNG suite (tests/images) that the tests and the fuzz seeds read.
pelvorn_fetch_source(libspng)
set(PELVORN_PNG_SUITE_DIR ${PELVORN_DEPS_DIR}/libspng/tests/images CACHE INTERNAL "")
# The JSON parsing test suite (nst/JSONTestSuite, test_parsing) has no faithful package: it is read
# from beside the repository (README, Test data).
get_filename_component(json_suite ${CMAKE_SOURCE_DIR}/../shared/testdata/json-test-suite ABSOLUTE)
set(PELVORN_JSON_SUITE_DIR ${json_suite} CACHE PATH "The JSON parsing test suite's files")
if(WIN32)
  set(ZLIB_USE_STATIC_LIBS ON)
  find_package(ZLIB REQUIRED)  # libz-mingw-w64-dev
  add_library(spng STATIC ${PELVORN_DEPS_DIR}/libspng/spng/spng.c)
  target_include_directories(spng PUBLIC ${PELVORN_DEPS_DIR}/libspng/spng)
  target_compile_definitions(spng PUBLIC SPNG_STATIC)
  target_compile_options(spng PRIVATE -w)
  target_link_libraries(spng PUBLIC ZLIB::ZLIB)
  # The Windows programs' allocator, mimalloc (its Debian source package): Wine's heap gives every
  # block of 1 MiB or more back to the system when it is freed, so that every large buffer paid
  # for its fresh pages again, and it takes about ten times glibc's time for a small block. Built
  # so that it reads no environment variable (the programs take no settings) and prints nothing,
  # seeded through advapi32, which every start loads anyway, not bcrypt.
  pelvorn_fetch_source(mimalloc)
  add_library(mimalloc STATIC ${PELVORN_DEPS_DIR}/mimalloc/src/static.c)
  target_include_directories(mimalloc PUBLIC ${PELVORN_DEPS_DIR}/mimalloc/include)
  target_compile_definitions(mimalloc PUBLIC MI_STATIC_LIB PRIVATE MI_NO_GETENV MI_USE_RTLGENRANDOM
    MI_DEBUG=0)
  target_compile_options(mimalloc PRIVATE -w)
  target_link_libraries(mimalloc PUBLIC advapi32)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
  add_library(spng INTERFACE)
  target_link_libraries(spng INTERFACE PkgConfig::SPNG)
  find_package(OpenSSL REQUIRED)  # SHA-256 of the native build
endif()

# GoogleTest: Debian's binary package natively, its shipped sources (/usr/src/googletest) for mingw.
if(WIN32)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
endif()

# Dear ImGui (Debian's source package imgui, 1.86) for the status window: the core and its Win32
# and OpenGL 3 backends; the WGL set-up is the status app's own.
if(WIN32)
  pelvorn_fetch_source(imgui)
  set(IMGUI_DIR ${PELVORN_DEPS_DIR}/imgui)
  file(GLOB imgui_core_sources ${IMGUI_DIR}/imgui*.cpp)
  add_library(imgui STATIC ${imgui_core_sources}
    ${IMGUI_DIR}/backends/imgui_impl_win32.cpp
    ${IMGUI_DIR}/backends/imgui_impl_opengl3.cpp)
  target_include_directories(imgui PUBLIC ${IMGUI_DIR} ${IMGUI_DIR}/backends)
  # Characters beyond the Basic Multilingual Plane are drawn too, not replaced.
  target_compile_definitions(imgui PUBLIC IMGUI_USE_WCHAR32)
  target_compile_options(imgui PRIVATE -w)
  target_link_libraries(imgui PUBLIC opengl32 gdi32 imm32 dwmapi shell32)
endif()
