# The skinned controls and panels, on the toolkit's base in the same library.
target_sources(player_skin PRIVATE
  control_bar_layout.cpp control_bar_meters.cpp orva_button.cpp orva_image_button.cpp orva_2image_button.cpp skin_files.cpp skin_tooltip.cpp volume_ctrl.cpp bitmap_slider.cpp mixer_volume.cpp equalizer_presets.cpp control_pannel_eq.cpp memory_dialog.cpp skin_vscrollbar.cpp player_list_ctrl.cpp player_seek_dlg.cpp player_seek_dlg_display.cpp player_title_dlg.cpp control_bar_texts.cpp orva_resource.cpp scrollbar_geometry.cpp
  seek_bar_model.cpp slider_geometry.cpp title_bar_layout.cpp)
target_link_libraries(player_skin PUBLIC platform_image player_dsutil player_app_settings strmiids comctl32 winmm)

if(TARGET player_skin_test)
  target_sources(player_skin_test PRIVATE tests/panel_formulas_test.cpp tests/panel_layout_test.cpp tests/control_bar_window_test.cpp tests/title_bar_window_test.cpp tests/bitmap_slider_window_test.cpp tests/equalizer_panel_test.cpp tests/list_and_hex_edit_test.cpp)
  orvalon_wine_path(_skin_wine "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/SKIN")
  target_compile_definitions(player_skin_test PRIVATE "DEFAULT_SKIN=L\"${_skin_wine}\"")
  add_dependencies(player_skin_test player_skin_default)
  target_include_directories(player_skin_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
endif()

# The default skin, drawn at build time beside the program.
set(_skin_dir ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/SKIN)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(OUTPUT ${_skin_dir}/bg_seekbar_center.bmp
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_default_skin.py ${_skin_dir}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_default_skin.py
  COMMENT "Drawing the default skin"
  VERBATIM)
add_custom_target(player_skin_default ALL DEPENDS ${_skin_dir}/bg_seekbar_center.bmp)
