target_link_libraries(${exe} PRIVATE orbixui)
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(${exe} PRIVATE Qt6::Test)
target_link_libraries(${exe} PRIVATE orbixmkfile)
