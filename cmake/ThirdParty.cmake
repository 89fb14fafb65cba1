# nlohmann/json is header-only. The cross build must not see the host's whole
# /usr/include, so a folder holding only a link to the nlohmann headers is used.
add_library(sorvan_json INTERFACE)
find_path(SORVAN_NLOHMANN_ROOT nlohmann/json.hpp
  PATHS /usr/include /usr/local/include NO_CMAKE_FIND_ROOT_PATH)
if(SORVAN_NLOHMANN_ROOT AND CMAKE_CROSSCOMPILING)
  set(_jsondir "${CMAKE_BINARY_DIR}/third_party/include")
  file(MAKE_DIRECTORY "${_jsondir}")
  if(NOT EXISTS "${_jsondir}/nlohmann")
    file(CREATE_LINK "${SORVAN_NLOHMANN_ROOT}/nlohmann" "${_jsondir}/nlohmann" SYMBOLIC)
  endif()
  target_include_directories(sorvan_json SYSTEM INTERFACE "${_jsondir}")
elseif(SORVAN_NLOHMANN_ROOT)
  target_include_directories(sorvan_json SYSTEM INTERFACE "${SORVAN_NLOHMANN_ROOT}")
else()
  # Windows users: vcpkg or any package that provides the nlohmann_json CMake config.
  find_package(nlohmann_json CONFIG REQUIRED)
  target_link_libraries(sorvan_json INTERFACE nlohmann_json::nlohmann_json)
endif()

if(SORVAN_BUILD_TESTS)
  if(EXISTS /usr/src/googletest/CMakeLists.txt)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  else()
    find_package(GTest REQUIRED)
  endif()
endif()
