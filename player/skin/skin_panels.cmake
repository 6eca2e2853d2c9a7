# The skinned controls and panels, on the toolkit's base in the same library.
target_sources(player_skin PRIVATE
  control_bar_layout.cpp control_bar_meters.cpp control_bar_texts.cpp orva_resource.cpp scrollbar_geometry.cpp
  seek_bar_model.cpp slider_geometry.cpp title_bar_layout.cpp)
target_link_libraries(player_skin PUBLIC platform_image player_dsutil player_app_settings strmiids)

if(TARGET player_skin_test)
  target_sources(player_skin_test PRIVATE tests/panel_formulas_test.cpp tests/panel_layout_test.cpp)
  target_include_directories(player_skin_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
endif()
