# The updater program Upgrader.exe: its command line, description and registry key, the stages of its
# main dialog with their child windows, its own downloader over the HTTP library, the package signature
# check and the replacement of the installed files. Included by this folder's CMakeLists.txt after the
# `updater` library (extraction and process finding).
add_library(updater_upgrader STATIC
  upgrader_command_line.cpp upgrade_registry_key.cpp upgrader_system.cpp upgrader_app.cpp
  http_downloader.cpp package_signature.cpp install_replacer.cpp
  main_dlg.cpp package_dialogs.cpp locking_list_dlg.cpp)
target_include_directories(updater_upgrader PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(updater_upgrader PUBLIC updater player_http platform_afx bcrypt comctl32 msimg32)

add_executable(Upgrader WIN32 upgrader_main.cpp Upgrader.rc)
set_target_properties(Upgrader PROPERTIES OUTPUT_NAME Upgrader)
target_link_libraries(Upgrader PRIVATE platform_afx_winmain updater_upgrader)
# A package holds the player program whole, some hundred megabytes: the whole address space is the room.
target_link_options(Upgrader PRIVATE -Wl,--large-address-aware)
# The banner of the main dialog lands beside the program.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(OUTPUT ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Upgrader.bmp
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_upgrader_banner.py
          ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Upgrader.bmp
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_upgrader_banner.py VERBATIM)
add_custom_target(updater_banner DEPENDS ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Upgrader.bmp)
add_dependencies(Upgrader updater_banner)

# The tests share the publisher-key setting and start Upgrader.exe, and one starts the real player: one at a
# time, and not beside the player's tests. Some upgrade from a real web server on loopback.
orvalon_add_gtest(updater_upgrader_test
  SOURCES tests/test_temp_folder.cpp tests/test_package_signer.cpp tests/test_zip_writer.cpp
          tests/package_signature_test.cpp tests/upgrader_command_line_test.cpp tests/upgrade_description_test.cpp
          tests/upgrader_app_test.cpp tests/install_replacer_test.cpp tests/http_downloader_test.cpp tests/upgrader_e2e_test.cpp
          ${CMAKE_SOURCE_DIR}/player/http/tests/loopback_http_server.cpp
  LIBS updater_upgrader ws2_32
  LOCK player FIXTURES http_peer)
target_include_directories(updater_upgrader_test PRIVATE ${CMAKE_SOURCE_DIR}/player/http/tests)
# The whole-upgrade tests hold the player program, its new build and the package in memory at once.
target_link_options(updater_upgrader_test PRIVATE -Wl,--large-address-aware)
orvalon_wine_path(_upgrader_bin "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
target_compile_definitions(updater_upgrader_test PRIVATE "UPGRADER_BIN=L\"${_upgrader_bin}\"")
orvalon_wine_path(_upgrader_http_peer ${CMAKE_BINARY_DIR}/player/http/http_peer)
target_compile_definitions(updater_upgrader_test PRIVATE "ORVALON_HTTP_PEER_DIR=L\"${_upgrader_http_peer}\"")
function(_updater_upgrader_test_needs_the_player)
  if(TARGET OrvalonPlayer)
    add_dependencies(updater_upgrader_test OrvalonPlayer)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _updater_upgrader_test_needs_the_player)
# Stands in for the player that the upgrade starts again.
add_executable(updater_recording_player WIN32 tests/recording_player.cpp)
target_link_options(updater_recording_player PRIVATE -municode)
set_target_properties(updater_recording_player PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ORVALON_TEST_DIR})
add_dependencies(updater_upgrader_test Upgrader updater_recording_player)
