# The Remote Downloader's dialogs offscreen: the real frm classes over the pipe controller on a
# virtual network, and the main window's remote download with the in-process simulator behind
# the partner. The main window's fixture is the one of tests/ui.
target_sources(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/ui/UiFixture.cpp)
target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/ui)
target_link_libraries(${exe} PRIVATE orbixui orbixsim orbixmkfile)
