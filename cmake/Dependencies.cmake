# QCoro, nlohmann::json and the keychain. On Linux all three come from Debian's packages. The
# Windows cross build has Debian's QCoro and nlohmann headers copied into its dependency prefix
# (both are platform-neutral) and no QtKeychain: there the Credential Manager is reached directly
# (src/platform/credential_manager_vault_win.cpp), and the few compiled pieces of QCoro the
# program uses are built from cmake/qcoro/qcoro_awaiters.cpp.
if(WIN32)
  # The dependency prefixes are folders of their own, not sysroots: searched as they are.
  find_path(VELMORA_QCORO_INCLUDE_DIR qcoro/qcorotask.h PATHS ${VELMORA_WINDOWS_ROOTS}
    PATH_SUFFIXES include/qcoro6 CMAKE_FIND_ROOT_PATH_BOTH REQUIRED)
  add_library(velmora_qcoro STATIC ${PROJECT_SOURCE_DIR}/cmake/qcoro/qcoro_awaiters.cpp)
  target_include_directories(velmora_qcoro SYSTEM PUBLIC ${VELMORA_QCORO_INCLUDE_DIR}
    ${VELMORA_QCORO_INCLUDE_DIR}/QCoro)
  target_compile_definitions(velmora_qcoro PUBLIC QCOROCORE_STATIC_DEFINE
    QCORONETWORK_STATIC_DEFINE)
  target_compile_options(velmora_qcoro PUBLIC -fcoroutines)
  target_link_libraries(velmora_qcoro PUBLIC Qt6::Core Qt6::Network)
  add_library(QCoro6::Core ALIAS velmora_qcoro)
  add_library(QCoro6::Network ALIAS velmora_qcoro)
  macro(qcoro_enable_coroutines)
  endmacro()

  find_path(VELMORA_NLOHMANN_INCLUDE_DIR nlohmann/json.hpp PATHS ${VELMORA_WINDOWS_ROOTS}
    PATH_SUFFIXES include CMAKE_FIND_ROOT_PATH_BOTH REQUIRED)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE
    ${VELMORA_NLOHMANN_INCLUDE_DIR})
  add_library(qt6keychain INTERFACE IMPORTED)
  target_link_libraries(qt6keychain INTERFACE advapi32)
else()
  find_package(QCoro6 0.8 REQUIRED COMPONENTS Core Network)
  find_package(nlohmann_json 3.10 REQUIRED)
  # The OS keychain (Secret Service) for the stored sign-in, and the session bus it answers on.
  find_package(Qt6Keychain REQUIRED)
  find_package(Qt6 6.4 REQUIRED COMPONENTS DBus)
endif()
qcoro_enable_coroutines()
