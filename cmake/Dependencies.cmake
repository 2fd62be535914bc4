# QCoro, nlohmann::json and the keychain. On Linux all three come from Debian's packages. The
# Windows cross build has Debian's QCoro and nlohmann headers copied into its dependency prefix
# (both are platform-neutral) and no QtKeychain: there the Credential Manager is reached directly
# (src/platform/credential_manager_vault_win.cpp).
#
# QCoro's few compiled pieces are built into the program from cmake/qcoro/qcoro_awaiters.cpp on
# every platform: the Windows cross build has no QCoro library, and on Linux the window starts
# faster without two more shared libraries to load and bind (some 1.5 ms of a 45 ms start).
if(WIN32)
  # The dependency prefixes are folders of their own, not sysroots: searched as they are.
  find_path(VELMORA_QCORO_INCLUDE_DIR qcoro/qcorotask.h PATHS ${VELMORA_WINDOWS_ROOTS}
    PATH_SUFFIXES include/qcoro6 CMAKE_FIND_ROOT_PATH_BOTH REQUIRED)
else()
  # Debian's headers of QCoro 0.8 (qcoro-qt6-dev).
  find_path(VELMORA_QCORO_INCLUDE_DIR qcoro/qcorotask.h PATH_SUFFIXES qcoro6 REQUIRED)
endif()
add_library(velmora_qcoro STATIC ${PROJECT_SOURCE_DIR}/cmake/qcoro/qcoro_awaiters.cpp)
target_include_directories(velmora_qcoro SYSTEM PUBLIC ${VELMORA_QCORO_INCLUDE_DIR}
  ${VELMORA_QCORO_INCLUDE_DIR}/qcoro ${VELMORA_QCORO_INCLUDE_DIR}/QCoro)
target_compile_definitions(velmora_qcoro PUBLIC QCOROCORE_STATIC_DEFINE
  QCORONETWORK_STATIC_DEFINE)
# As QCoro's own qcoro_enable_coroutines() sets it.
target_compile_options(velmora_qcoro PUBLIC $<$<CXX_COMPILER_ID:GNU>:-fcoroutines>
  $<$<CXX_COMPILER_ID:Clang>:-fcoroutines-ts>)
target_link_libraries(velmora_qcoro PUBLIC Qt6::Core Qt6::Network)
add_library(QCoro6::Core ALIAS velmora_qcoro)
add_library(QCoro6::Network ALIAS velmora_qcoro)

if(WIN32)
  find_path(VELMORA_NLOHMANN_INCLUDE_DIR nlohmann/json.hpp PATHS ${VELMORA_WINDOWS_ROOTS}
    PATH_SUFFIXES include CMAKE_FIND_ROOT_PATH_BOTH REQUIRED)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE
    ${VELMORA_NLOHMANN_INCLUDE_DIR})
  add_library(qt6keychain INTERFACE IMPORTED)
  target_link_libraries(qt6keychain INTERFACE advapi32)
else()
  find_package(nlohmann_json 3.10 REQUIRED)
  # The OS keychain (Secret Service) for the stored sign-in, and the session bus it answers on.
  find_package(Qt6Keychain REQUIRED)
  find_package(Qt6 6.4 REQUIRED COMPONENTS DBus)
endif()
